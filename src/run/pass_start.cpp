#include "run/pass_start.h"

#include "run/data_files.h"
#include "run/text.h"

namespace vantrel {

namespace {

constexpr const char* kBanner[] = {
    "",
    " Vantrel Version 0.99t",
    " =====================",
    " Usage : 'vantrel 10.42.23.1' to check the 10.42.23.x/24 block",
    "",
    " This utility will ping each IP in a Class C block (a /24) and",
    " then query the Firmware Version for any IP that responds to a",
    " ping request. You'll need to have Net-SNMP installed first in",
    " order for the SNMP functions to work.  Download Net-SNMP from",
    " http://www.net-snmp.org/download.html",
    "",
    " This is version .99 and its quick-n-dirty for my own internal",
    " purposes.  Use it at your own risk, as it may wreak havoc and",
    " destruction on your CPE's, or drive your network into Pon'Far",
    " ",
    "",
    " Oh yea - you can use CTRL-BREAK to abort the program.",
    " =====================================================",
};

constexpr const char* kModeMenu[] = {
    " What Mode do you want to operate in? Pick 'Firmware', 'Management' or",
    " 'Extended' Mode.  Using just the 'Firmware' mode will be the fastest,",
    " but only limited CPE information will be detected.  'Management' mode",
    " will detect more details (MAC/Signals/Rates) but will be a bit slower,",
    " while 'Extended' mode will fetch even more info from the CPEs, but it",
    " will take a bit more time to do all this additional work.",
};

constexpr char kModePrompt[] = " Select 1=Firmware Mode, 2=Management Mode, 3=Extended Mode (0 = Quit) ";

}  // namespace

void start_up(Session& session, Platform& platform) {
  Console& console = platform.console;
  console.set_title(kTitle);
  console.set_cursor_size(100);
  console.set_mouse_input(true);
  std::string settings_error = load_settings(session, platform.files);
  if (!settings_error.empty()) {
    // A FIFO, a device or another user's link under the settings' name:
    // skipped with the defaults, and said before the banner clears it.
    session.skipped_inputs.push_back("vantrel.ini skipped: " + settings_error);
    hold_notice(platform, kLightRed, " vantrel.ini skipped: " + settings_error);
  }
  session.paging = Paging{};
  session.paging.page_first_row[1] = 1;
  session.paging.page_last_row[1] = static_cast<int16_t>(session.paging.page_first_row[1] + session.paging.page_step);
}

std::string derive_prefix(const std::string& address) {
  size_t dot = address.rfind('.');
  if (dot == std::string::npos) return ".";
  return address.substr(0, dot + 1);
}

Step pass_start(Session& session, Platform& platform) {
  Console& console = platform.console;
  session.reset_for_pass_start();

  if (session.target_address == kNewAddressMark) {
    session.target_address.clear();
  } else {
    session.target_address = session.command_line;
    if (session.target_address.empty()) {
      console.clear_screen();
      console.set_color(kLightBlue);
      for (const char* line : kBanner) console.write_stdout(line, true);
    }
    console.set_color(kGreen);
    for (int i = 0; i < 3; ++i) console.write_stdout("", true);
    for (const char* line : kModeMenu) console.write_stdout(line, true);
    console.write_stdout("", true);
    for (;;) {
      console.print_text(kModePrompt);
      int16_t mode = answer_number(read_line(platform.input, console));
      if (mode == 0) {
        console.clear_screen();
        return Step::kQuit;
      }
      if (mode > 3) {
        console.new_line();
        continue;
      }
      session.operating_mode = mode;
      console.set_color(kLightGrey);
      break;
    }
  }

  if (session.target_address.empty()) {
    console.new_line();
    console.print_text(" Enter the IP of the AP to query,");
    console.new_line();
    console.print_text(" or just RETURN by itself to quit. > ");
    session.target_address = first_field(read_line(platform.input, console));
    if (session.target_address == "x" || session.target_address.empty()) {
      return Step::kPassStart;
    }
    console.write_stdout("", true);
  }
  return start_pass_at(session, platform);
}

Step start_pass_at(Session& session, Platform& platform) {
  Console& console = platform.console;
  load_alien_list(session, platform);

  std::string prefix = derive_prefix(session.target_address);
  console.clear_screen();
  console.write_stdout("Class C is " + prefix + "0/24", true);
  session.net_prefix = prefix;
  session.target_address = prefix.substr(0, prefix.size() - 1);
  return Step::kRescan;
}

}  // namespace vantrel
