#include "table/help_viewer.h"

#include <algorithm>
#include <optional>

#include "platform/files/real_files.h"
#include "platform/processes/posix_processes.h"
#include "run/field_reader.h"

namespace vantrel {

namespace {

constexpr int kFirstTextRow = 2;
constexpr int kTextRows = kScreenRows - 2;  // rows 2..44
constexpr int kTabWidth = 8;
constexpr std::string_view kHelpFooter =
    "PgUp/PgDn= Page    Up/Down= Line    Home/End= Start/End    Esc or F1= Back to the table";

void draw_bar(Console& console, int row, std::string_view left, std::string_view right) {
  console.set_color(kBlack, kDarkGrey);
  console.move_cursor(row, 1);
  std::string bar(kScreenColumns, ' ');
  bar.replace(1, std::min(left.size(), bar.size() - 1), left.substr(0, bar.size() - 1));
  if (right.size() + 1 < bar.size()) bar.replace(bar.size() - 1 - right.size(), right.size(), right);
  console.print_text(bar);
}

void draw_help(Console& console, const std::vector<std::string>& lines, int top, bool missing) {
  console.set_color(kLightGrey, kBlack);
  console.clear_screen();
  const int count = static_cast<int>(lines.size());
  const int last = std::min(count, top + kTextRows);
  std::string where =
      count == 0 ? std::string("empty")
                 : "Lines " + std::to_string(top + 1) + "-" + std::to_string(last) + " of " + std::to_string(count);
  draw_bar(console, 1, std::string("Vantrel help: ") + kHelpFile, where);
  console.set_color(missing ? kLightRed : kLightGrey, kBlack);
  for (int i = top; i < last; ++i) {
    console.move_cursor(kFirstTextRow + i - top, 1);
    console.print_text(lines[static_cast<size_t>(i)]);
  }
  size_t left = (kScreenColumns - 1 - kHelpFooter.size()) / 2;
  draw_bar(console, kScreenRows, std::string(left, ' ') + std::string(kHelpFooter), "");
  console.set_color(kLightGrey, kBlack);
  console.move_cursor(kScreenRows, 1);
}

}  // namespace

std::vector<std::string> help_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string line;
  auto end_line = [&] {
    lines.push_back(line);
    line.clear();
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\n') {
      end_line();
    } else if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      // the LF ends the line
    } else if (c == '\t') {
      do {
        if (line.size() == static_cast<size_t>(kScreenColumns)) end_line();
        line += ' ';
      } while (line.size() % kTabWidth != 0 && line.size() < static_cast<size_t>(kScreenColumns));
    } else {
      if (line.size() == static_cast<size_t>(kScreenColumns)) end_line();
      line += c;  // any other byte is drawn as its glyph
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string help_file_path() {
  if (path_exists(kHelpFile)) return kHelpFile;
  std::string docs = doc_directory();
  if (docs.empty()) return kHelpFile;
  std::string installed = docs + "/" + kHelpFile;
  return path_exists(installed) ? installed : std::string(kHelpFile);
}

Step show_help(Session&, Platform& platform) {
  Console& console = platform.console;
  std::vector<std::string> lines;
  bool missing = false;
  {
    // Like every file: its first 1 MB, a plain file only (a FIFO or a
    // device such as /dev/zero in its place is said, never read).
    Result<FileStart> file = platform.files.read(help_file_path());
    if (file) {
      lines = help_lines(file->bytes);
    } else {
      missing = true;
      lines.push_back(std::string(" ") + kHelpFile + " could not be opened: " + file.failure().sentence);
    }
  }
  const int last_top = std::max(0, static_cast<int>(lines.size()) - kTextRows);
  int top = 0;
  for (;;) {
    draw_help(console, lines, top, missing);
    console.flush();
    int shown = top;
    while (shown == top) {
      std::string event = platform.input.wait_event();
      if (event == key_event('\x1b') || event == scan_event(kScanF1)) return Step::kRedrawTable;
      if (event == scan_event(kScanPageDown)) top += kTextRows;
      if (event == scan_event(kScanPageUp)) top -= kTextRows;
      if (event == scan_event(kScanDown)) ++top;
      if (event == scan_event(kScanUp)) --top;
      if (event == scan_event(kScanHome)) top = 0;
      if (event == scan_event(kScanEnd)) top = last_top;
      top = std::clamp(top, 0, last_top);
    }
  }
}

}  // namespace vantrel
