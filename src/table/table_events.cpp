// The event loop of the CPE table: one event per step, acted on through the
// binding table below.
#include <string>
#include <string_view>

#include "interrogation/command_line.h"
#include "run/pass_start.h"
#include "run/text.h"
#include "table/help_viewer.h"
#include "table/table.h"

namespace vantrel {

namespace {

constexpr int kAddressColumn = 6;

bool has_address(const Session& session, int i) {
  return i >= 1 && i < kHostSlots && !session.cpe[static_cast<size_t>(i)].address.empty();
}

// The CPE row under the pointer. `drawn` is the row the formula puts on the
// mouse's screen row, `clamped` that number brought into 1..alive_count (0
// with no rows), and `on_device` says the pointer is on rows 4..44 over a
// row that is drawn there.
struct PointedRow {
  int screen_row = 0;
  int drawn = 0;
  int clamped = 0;
  bool on_device = false;
};

PointedRow pointed_row(const Session& session, const ConsoleInput& input) {
  const Paging& p = session.paging;
  PointedRow pointed;
  pointed.screen_row = input.mouse_row();
  pointed.drawn = pointed.screen_row - p.header_row + (p.current_page - 1) * p.page_step;
  int i = pointed.drawn;
  if (i < 1) i = 1;
  if (i > session.alive_count) i = session.alive_count;
  pointed.clamped = i;
  pointed.on_device = pointed.screen_row > p.header_row && pointed.screen_row < p.header_row + p.page_step + 2 &&
                      pointed.drawn <= session.alive_count && has_address(session, i);
  return pointed;
}

// The screens after the table go on in the colours it left (a row's last
// field), except the footer's dark grey of an empty table, which would paint
// the whole next screen.
void leave_table_colors(Console& console) {
  if (console.background() != kBlack) console.set_color(kLightGrey, kBlack);
}

Step quit_to_address_prompt(Session& session, Platform& platform) {
  session.target_address = kNewAddressMark;
  leave_table_colors(platform.console);
  platform.console.clear_screen();
  return Step::kPassStart;
}

Step refresh(Session& session, Platform& platform) {
  leave_table_colors(platform.console);
  session.reset_for_rescan();
  return Step::kRescan;
}

void select_all_rows(Session& session, uint8_t selected) {
  for (int r = 1; r <= session.alive_count && r < kHostSlots; ++r) {
    session.cpe[static_cast<size_t>(r)].selected = selected;
  }
}

Step select_all(Session& session, Platform&) {
  select_all_rows(session, 1);
  return Step::kRebuildTable;
}

Step select_none(Session& session, Platform&) {
  select_all_rows(session, 0);
  return Step::kRebuildTable;
}

Step open_help(Session&, Platform& platform) {
  std::string help = help_file_path();
  platform.processes.launch("notepad.exe " + shell_value(help));
  return Step::kTableEventLoop;
}

Step open_batch_menu(Session&, Platform&) { return Step::kBatchMenu; }

Step show_help_screen(Session&, Platform&) { return Step::kHelp; }

Step page_up(Session& session, Platform&) {
  --session.paging.current_page;
  return Step::kRedrawTable;
}

Step page_down(Session& session, Platform&) {
  ++session.paging.current_page;
  return Step::kRedrawTable;
}

Step open_putty(Session& session, Platform& platform) {
  PointedRow pointed = pointed_row(session, platform.input);
  if (!pointed.on_device) return Step::kTableEventLoop;
  const std::string& address = session.cpe[static_cast<size_t>(pointed.clamped)].address;
  platform.processes.launch(putty_command(session.device_password, address));
  return Step::kTableEventLoop;
}

// Flips the selection and draws the row number and address again in the
// colour that shows it, on the background as it is; nothing else changes.
Step toggle_selection(Session& session, Platform& platform) {
  PointedRow pointed = pointed_row(session, platform.input);
  if (!pointed.on_device) return Step::kTableEventLoop;
  const size_t i = static_cast<size_t>(pointed.clamped);
  uint8_t& selected = session.cpe[i].selected;
  selected = selected == 0 ? 1 : 0;
  Console& console = platform.console;
  console.set_color(selected == 1 ? kLightRed : kLightGrey, kKeep);
  console.move_cursor(pointed.screen_row, 1);
  console.print_text(right_align(std::to_string(pointed.clamped), 3));
  console.move_cursor(pointed.screen_row, kAddressColumn);
  const std::string& address = session.cpe[i].address;
  console.print_text(std::string_view(address).substr(0, kScreenColumns - kAddressColumn + 1));
  return Step::kTableEventLoop;
}

Step batch_menu_from_mouse(Session& session, Platform& platform) {
  PointedRow pointed = pointed_row(session, platform.input);
  return has_address(session, pointed.clamped) ? Step::kBatchMenu : Step::kTableEventLoop;
}

struct Binding {
  std::string event;
  Step (*action)(Session&, Platform&);
};

// The first binding whose event text matches acts; any other event only
// moves the cursor.
const Binding* find_binding(const std::string& event) {
  static const Binding kBindings[] = {
      {key_event('\x1b'), quit_to_address_prompt},
      {scan_event(kScanF5), refresh},
      {scan_event(kScanF7), select_all},
      {scan_event(kScanF8), select_none},
      {scan_event(kScanF10), open_help},
      {scan_event(kScanF1), show_help_screen},
      {scan_event(kScanF9), open_batch_menu},
      {scan_event(kScanPageUp), page_up},
      {scan_event(kScanPageDown), page_down},
      {mouse_event(kMouseDoubleClick, kButtonLeft), open_putty},
      {mouse_event(kMousePress, kButtonLeft), toggle_selection},
      {mouse_event(kMousePress, kButtonRight), batch_menu_from_mouse},
  };
  for (const Binding& binding : kBindings) {
    if (binding.event == event) return &binding;
  }
  return nullptr;
}

}  // namespace

Step table_event_loop(Session& session, Platform& platform) {
  Console& console = platform.console;
  ConsoleInput& input = platform.input;
  std::string event = input.wait_event();
  // The block cursor follows the mouse pointer, once there has been one.
  if (input.mouse_row() > 0 && input.mouse_column() > 0) {
    console.move_cursor(input.mouse_row(), input.mouse_column());
  }
  const Binding* binding = find_binding(event);
  if (binding == nullptr) return Step::kTableEventLoop;
  return binding->action(session, platform);
}

}  // namespace vantrel
