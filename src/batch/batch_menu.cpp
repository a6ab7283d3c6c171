#include "batch/batch_menu.h"

#include "batch/batch_common.h"
#include "batch/batch_operations.h"

namespace vantrel {

namespace {

constexpr char kMenuLine[] =
    "  Batch Menu:  ESC=Exit  1=Firmware  2=Reboot  3=Show CBQ  4=Mark as Alien  5=Upload CBQ"
    "  8=GeckoClean : ";
constexpr int kLeave = 9;

// The choice an event stands for; 0 for events that choose nothing.
int menu_choice(const std::string& event) {
  if (event == "\x1b" || event == " " || event == "\r") return kLeave;
  if (is_mouse_event(event, kMousePress, kButtonRight)) return 1;
  int number = 0;
  for (size_t i = 0; i < event.size() && event[i] >= '0' && event[i] <= '9' && number < 1000; ++i) {
    number = number * 10 + (event[i] - '0');
  }
  switch (number) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
      return number;
    default:
      return 0;
  }
}

void list_selected_row(Session& session, Console& console, int r) {
  const CpeList& cpe = session.cpe;
  int row = console.cursor_row();
  struct Column {
    int column;
    const char* label;
    const Text& value;
  } columns[] = {
      {2, " CPE's Address : ", cpe[r].address},
      {35, " Hardware: ", cpe[r].hardware},
      {65, " Firmware: ", cpe[r].firmware},
      {95, " Build: ", cpe[r].build},
  };
  for (const Column& c : columns) {
    console.move_cursor(row, c.column);
    console.set_color(kYellow, kBlack);
    console.print_text(c.label);
    console.set_color(kLightGreen, kBlack);
    console.print_text(c.value);
  }
  console.new_line();
}

}  // namespace

Step batch_menu(Session& session, Platform& platform) {
  Console& console = platform.console;
  console.clear_screen();
  console.move_cursor(2, 1);

  std::vector<int> rows = selected_rows(session);
  for (int r : rows) {
    list_selected_row(session, console, r);
    session.batch_hardware = session.cpe[r].hardware;
  }

  if (rows.empty()) {
    console.new_line();
    console.set_color(kLightRed);
    console.print_text("  NO CPE's SELECTED...  NOTHING TO DO!  Exiting... ");
    console.new_line();
    pause_on_screen(console, platform.input, platform.clock, 2000);
    return Step::kRebuildTable;
  }

  console.set_color(kLightBlue);
  console.new_line();
  console.print_text(kMenuLine);
  console.flush();

  int choice = 0;
  while (choice == 0) choice = menu_choice(platform.input.wait_event());

  console.set_color(kLightBlue);
  console.new_line();
  switch (choice) {
    case 1:
      return firmware_upload(session, platform);
    case 2:
      return reboot_devices(session, platform);
    case 3:
      return show_cbq(session, platform);
    case 4:
      return mark_as_alien(session, platform);
    case 5:
      return upload_cbq_script(session, platform);
    case 6:
      return fetch_host_names(session, platform);
    case 8:
      return clean_configuration(session, platform);
    default:
      return Step::kRebuildTable;
  }
}

}  // namespace vantrel
