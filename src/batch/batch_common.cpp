#include "batch/batch_common.h"

#include <algorithm>
#include <cctype>

#include "platform/files/folder_handle.h"
#include "platform/processes/posix_processes.h"
#include "run/text.h"

namespace vantrel {

std::vector<int> selected_rows(const Session& session) {
  std::vector<int> rows;
  int last = std::min<int>(session.alive_count, kHostSlots - 1);
  for (int r = 1; r <= last; ++r) {
    if (session.cpe[r].selected == 1) rows.push_back(r);
  }
  return rows;
}

bool confirm_operation(Platform& platform, std::string_view prompt, bool extra_new_line) {
  Console& console = platform.console;
  console.new_line();
  console.set_color(kLightRed);
  console.print_text(prompt);
  std::string answer = first_field(read_line(platform.input, console));
  if (extra_new_line) console.new_line();
  console.set_color(kLightBlue);
  return answer == "Y" || answer == "y";
}

int16_t read_number(Platform& platform) { return answer_number(read_line(platform.input, platform.console)); }

bool wildcard_match(std::string_view mask, std::string_view name) {
  // Greedy matching with one back-track point: the last "*" seen.
  size_t m = 0, n = 0, star = std::string_view::npos, resume = 0;
  auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      star = m++;
      resume = n;
    } else if (m < mask.size() && same(mask[m], name[n])) {
      ++m;
      ++n;
    } else if (star != std::string_view::npos) {
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

std::vector<std::string> matching_files(Files& files, const std::string& folder, std::string_view mask) {
  std::vector<std::string> names;
  for (const DirEntry& e : files.list_folder(folder)) {
    if (!e.is_plain_file || e.hidden) continue;
    if (wildcard_match(mask, e.name)) names.push_back(e.name);
  }
  std::sort(names.begin(), names.end());
  if (names.size() > static_cast<size_t>(kPickerListingCap)) names.resize(kPickerListingCap);
  return names;
}

void show_picker_listing(Platform& platform, const std::vector<std::string>& names,
                         std::array<Text, kPickerSlots>& slots) {
  std::fill(slots.begin(), slots.end(), Text{});
  Console& console = platform.console;
  for (size_t i = 0; i < names.size(); ++i) {
    size_t number = i + 1;
    if (number < slots.size()) slots[number] = names[i];
    print_number(console, static_cast<double>(number));
    console.print_text("= ");
    console.print_text(names[i]);
    console.new_line();
  }
}

bool usable_file(Platform& platform, const std::string& file, bool program, std::string_view refusal) {
  const Result<void> usable = program ? site_program_hazard(file) : used_file_hazard(file);
  if (usable) return true;
  const std::string& hazard = usable.failure().sentence;
  Console& console = platform.console;
  int colour = console.foreground();
  if (console.cursor_column() != 1) console.new_line();
  console.set_color(kLightRed);
  console.print_text(" " + file + std::string(refusal) + ": " + hazard);
  console.new_line();
  console.set_color(colour);
  return false;
}

void wait_for_space(ConsoleInput& input) {
  input.discard_input();  // a Space typed before the notice does not end it
  while (input.wait_event() != " ") {
  }
}

Step close_with_any_key(Platform& platform) {
  platform.console.set_color(kLightCyan);
  platform.console.print_text(kCompletedAnyKey);
  platform.console.new_line();
  notice_drawn(platform.console, platform.input);
  platform.input.pause(platform.clock, 1000);
  wait_key_or_click(platform.input);
  return Step::kRebuildTable;
}

int address_octet(std::string_view address) {
  size_t dot = address.rfind('.');
  std::string_view last = dot == std::string_view::npos ? address : address.substr(dot + 1);
  if (last.empty() || last.size() > 3) return 0;
  int octet = 0;
  for (char c : last) {
    if (c < '0' || c > '9') return 0;
    octet = octet * 10 + (c - '0');
  }
  return octet >= 1 && octet <= 254 ? octet : 0;
}

}  // namespace vantrel
