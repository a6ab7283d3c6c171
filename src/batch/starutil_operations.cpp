// Firmware upload, reboot and the CBQ scripts: the vendor tool against every
// selected device.
#include <optional>

#include "batch/batch_common.h"
#include "batch/batch_operations.h"
#include "batch/operations_log.h"
#include "interrogation/command_line.h"
#include "interrogation/command_runner.h"
#include "platform/files/safe_files.h"
#include "run/field_reader.h"
#include "run/text.h"

namespace vantrel {

namespace {

struct Picker {
  const char* folder;
  std::string mask;
  const char* whoops_line1;  // after " WHOOPS!"
  std::string whoops_line2;
  const char* prompt;
};

// Lists the matching files, says WHOOPS when there are none, and asks for a
// number; the chosen name, or nothing for 0, out of range or no number.
std::optional<std::string> pick_file(Platform& platform, const Picker& picker, std::array<Text, kPickerSlots>& slots) {
  Console& console = platform.console;
  // A folder another user could change offers nothing: that is said, not
  // taken for an empty one.
  if (Result<void> safe = folder_hazard(picker.folder); !safe) {
    console.set_color(kLightRed);
    console.print_text(" " + std::string(picker.folder) + "/ not used: " + safe.failure().sentence);
    console.new_line();
    console.set_color(kLightGrey);
    console.print_text(" SpaceBar to Exit");
    console.new_line();
    console.flush();
    wait_for_space(platform.input);
    return std::nullopt;
  }
  std::vector<std::string> names = matching_files(platform.files, picker.folder, picker.mask);
  show_picker_listing(platform, names, slots);
  console.set_color(kLightGrey);
  if (names.empty()) {
    console.set_color(kLightRed);
    console.print_text(" WHOOPS!");
    console.set_color(kLightGrey);
    console.print_text(picker.whoops_line1);
    console.new_line();
    console.print_text(picker.whoops_line2);
    console.new_line();
    console.new_line();
    console.print_text(" SpaceBar to Exit");
    console.new_line();
    console.flush();
    wait_for_space(platform.input);
  }
  console.new_line();
  console.print_text(picker.prompt);
  int number = read_number(platform);
  if (number <= 0 || number > static_cast<int>(names.size())) return std::nullopt;
  return names[static_cast<size_t>(number - 1)];
}

std::string starutil_line(const char* program, const Session& session, int r) {
  return std::string(program) + " " + shell_value(session.cpe[r].address) + " " + shell_value(session.device_password);
}

// "starutil.exe ADDRESS PASSWORD" + `rest`, run for row r and logged with the
// password hidden.
int run_starutil(Session& session, Platform& platform, OperationsLog& log, int r, const std::string& rest) {
  const Text& address = session.cpe[r].address;
  return log.run(platform.processes, address, session.device_password, [&](std::string_view password) {
    return "starutil.exe " + shell_value(address) + " " + std::string(password) + rest;
  });
}

// The operations that end without a key still wait for one when the log
// could not be written: the notice is read before the table comes back.
void hold_log_notice(Platform& platform, const OperationsLog& log) {
  Console& console = platform.console;
  if (!log.failure_shown()) return;
  console.set_color(kLightRed);
  console.print_text(" Any Key to Continue...");
  notice_drawn(console, platform.input);
  wait_key_or_click(platform.input);
}

}  // namespace

Step firmware_upload(Session& session, Platform& platform) {
  Console& console = platform.console;
  console.new_line();
  console.new_line();
  console.set_color(kLightBlue);
  Picker picker{"firmware", "*" + session.batch_hardware + "*.pkg",
                " No matching firmware files found.  Please put some firmware",
                " for the " + session.batch_hardware + " boards in the 'firmware/' directory.",
                " Enter Firmware Number to Upload, or Enter 0 (ZERO) to exit : "};
  std::optional<std::string> file = pick_file(platform, picker, session.firmware_files);
  if (!file) return Step::kRedrawTable;
  if (!confirm_operation(platform, "YOU ARE ABOUT TO UPLOAD FIRMWARE.  ARE YOU SURE (Y/N) ")) {
    return Step::kRedrawTable;
  }
  OperationsLog log(console, "firmware-upload");
  if (!usable_file(platform, "firmware/" + *file, false, " not uploaded") ||
      !usable_file(platform, "starutil.exe", true, " not run")) {
    for (int r : selected_rows(session)) log.record(session.cpe[r].address, "-", "refused");
    return close_with_any_key(platform);
  }
  // A terminal window on each device, unless the program for it is refused.
  const bool terminals = usable_file(platform, "putty.exe", true, " not run");
  for (int r : selected_rows(session)) {
    const Text& address = session.cpe[r].address;
    console.set_color(kYellow);
    console.print_text("Upgrading Firmware to " + address);
    console.new_line();
    console.new_line();
    console.set_color(kLightBlue);
    run_starutil(session, platform, log, r, " -f " + shell_value("firmware/" + *file));
    if (terminals) platform.processes.launch(putty_command(session.device_password, address));
  }
  pause_on_screen(console, platform.input, platform.clock, 5000);
  hold_log_notice(platform, log);
  return Step::kRebuildTable;
}

Step reboot_devices(Session& session, Platform& platform) {
  Console& console = platform.console;
  if (!confirm_operation(platform, "  YOU ARE ABOUT TO REBOOT THESE UNITS.  ARE YOU SURE (Y/N) ")) {
    return Step::kRedrawTable;
  }
  OperationsLog log(console, "reboot");
  if (!usable_file(platform, "starutil.exe", true, " not run")) return close_with_any_key(platform);
  for (int r : selected_rows(session)) {
    console.set_color(kYellow);
    console.print_text("Rebooting " + session.cpe[r].address + "    ");
    console.set_color(kLightBlue);
    run_starutil(session, platform, log, r, " -reboot");
  }
  return close_with_any_key(platform);
}

Step show_cbq(Session& session, Platform& platform) {
  Console& console = platform.console;
  platform.files.make_folder("tmp");
  console.new_line();
  console.set_color(kLightBlue);
  console.print_text(" Fetching CBQ data from Selected CPE's.  (CTRL-C to Exit if it hangs...) ");
  console.new_line();
  if (!usable_file(platform, "starutil", true, " not run")) return close_with_any_key(platform);
  std::vector<int> rows = selected_rows(session);
  for (int r : rows) {
    const Text& address = session.cpe[r].address;
    // One progress line per device: a blank and a dot (a POSIX shell would
    // drop the blank of an unquoted "echo  .").
    platform.processes.run_and_wait("echo ' .'", platform.console);
    platform.processes.run_and_wait(
        starutil_line("starutil", session, r) + " -dscr cbq " + shell_value("tmp/" + address + ".cbq.txt") + " > null",
        platform.console);
  }

  console.clear_screen();
  console.new_line();
  for (int r : rows) {
    const Text& address = session.cpe[r].address;
    // The tool may write Linux line ends; the first line must stay a line.
    FieldReader reader = open_tool_answer("tmp/" + address + ".cbq.txt");
    std::string field = reader.read_field();
    reader.close();
    std::string cbq_line = field.substr(0, field.find('#'));
    std::string lead = " " + address;
    console.set_color(kYellow);
    console.print_text(lead);
    console.print_text(print_zone_padding(lead.size()));
    console.set_color(kLightCyan);
    console.print_text(cbq_line);
    console.new_line();
  }

  remove_tmp_files(platform.files, ".cbq.txt");

  console.new_line();
  console.set_color(kLightBlue);
  console.print_text(" Completed...");
  console.new_line();
  console.new_line();
  notice_drawn(console, platform.input);
  wait_key_or_click(platform.input);
  return Step::kRebuildTable;
}

Step upload_cbq_script(Session& session, Platform& platform) {
  Console& console = platform.console;
  console.new_line();
  console.set_color(kLightBlue);
  Picker picker{"scripts", "*.cbq", " No CBQ Script files found.  Please put some CBQ Scripts",
                " in the 'scripts/' directory.", " Enter Script Number to Upload, or Enter 0 (ZERO) to exit : "};
  std::optional<std::string> file = pick_file(platform, picker, session.cbq_files);
  if (!file) return Step::kRedrawTable;
  if (!confirm_operation(platform, "YOU ARE ABOUT TO UPLOAD A CBQ SCRIPT AND ACTIVATE IT.  ARE YOU SURE (Y/N) ")) {
    return Step::kRedrawTable;
  }
  OperationsLog log(console, "cbq-upload");
  if (!usable_file(platform, "scripts/" + *file, false, " not uploaded") ||
      !usable_file(platform, "starutil.exe", true, " not run")) {
    for (int r : selected_rows(session)) log.record(session.cpe[r].address, "-", "refused");
    return close_with_any_key(platform);
  }
  for (int r : selected_rows(session)) {
    console.set_color(kYellow);
    console.print_text("Uploading CBQ Script to " + session.cpe[r].address);
    console.new_line();
    console.new_line();
    console.set_color(kLightBlue);
    run_starutil(session, platform, log, r, " -uscr cbq " + shell_value("scripts/" + *file) + " -a");
  }
  pause_on_screen(console, platform.input, platform.clock, 3000);
  hold_log_notice(platform, log);
  return Step::kRebuildTable;
}

}  // namespace vantrel
