#include "table/table.h"

#include <array>
#include <string>
#include <string_view>

#include "interrogation/cpe_list.h"
#include "run/text.h"

namespace vantrel {

namespace {

struct Heading {
  int column;
  std::string_view text;
  int color;
};

constexpr Heading kHeadings[] = {
    {6, "IP ADDRESS", kLightGrey}, {19, "MAC ADDRESS", kLightBlue}, {32, "HOSTNAME", kLightCyan},
    {47, " Q%", kLightGreen},      {51, "SIG", kLightCyan},         {55, " NSE", kLightRed},
    {60, "PING", kLightMagenta},   {66, "dB RX TX", kLightGreen},   {83, "Firmware", kGreen},
    {93, "Build", kLightCyan},     {100, "Hardware", kYellow},
};

struct KeyLabel {
  int column;
  std::string_view text;
};

constexpr KeyLabel kKeyLabels[] = {
    {2, "Esc=Quit"}, {41, "F5=Refresh"}, {53, "F7=All"}, {61, "F8=None"}, {70, "F9=Batch"}, {80, "F10=Help"},
};

constexpr std::string_view kFooter = "Left Mouse= Select    Double Click= Putty    Right Mouse= Upload";
constexpr int kFooterWidth = 110;
constexpr int kHostNameColumn = 32, kHostNameWidth = 14;

// One screen row composed in memory: the fields are laid in their order,
// each over what it meets, then the row goes out as one run per colour. The
// screen shows what writing each field in turn would show, with a fraction
// of the cursor moves, and no field runs past column 115 into another row.
class RowCells {
 public:
  void put(int column, int color, std::string_view text) {
    for (size_t k = 0; k < text.size(); ++k) {
      size_t at = static_cast<size_t>(column - 1) + k;
      if (at >= cells_.size()) break;
      cells_[at] = {text[k], color, true};
    }
  }

  // Blank cells between fields go out in the colour of the run before them.
  void draw(Console& console, int row) const {
    size_t first = 0, last = cells_.size();
    while (first < cells_.size() && !cells_[first].written) ++first;
    while (last > first && !cells_[last - 1].written) --last;
    if (first == last) return;
    console.move_cursor(row, static_cast<int>(first) + 1);
    std::string run;
    int run_color = cells_[first].color;
    for (size_t at = first; at < last; ++at) {
      const Cell& c = cells_[at];
      if (c.written && c.color != run_color) {
        flush_run(console, run, run_color);
        run_color = c.color;
      }
      run.push_back(c.written ? c.ch : ' ');
    }
    flush_run(console, run, run_color);
  }

 private:
  struct Cell {
    char ch = ' ';
    int color = kLightGrey;
    bool written = false;
  };

  static void flush_run(Console& console, std::string& run, int color) {
    if (run.empty()) return;
    if (console.foreground() != color || console.background() != kBlack) console.set_color(color, kBlack);
    console.print_text(run);
    run.clear();
  }

  std::array<Cell, kScreenColumns> cells_{};
};

std::string rtrim(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string last_chars(const std::string& text, size_t n) {
  return text.size() <= n ? text : text.substr(text.size() - n);
}

// The round-trip time as the PING column shows it: right-aligned in 4
// (0.3 ms shows as " 0.3").
std::string ping_text(float rtt) { return right_align(rtt_text(rtt), 4); }

void draw_header(const Session& session, Console& console) {
  const Paging& p = session.paging;
  console.set_color(kBlack, kDarkGrey);
  console.move_cursor(1, 1);
  console.print_text(std::string(kScreenColumns, ' '));
  for (const KeyLabel& label : kKeyLabels) {
    console.move_cursor(1, label.column);
    console.print_text(label.text);
  }
  // One run from column 91; a text longer than 25 characters goes on at
  // column 1 of row 2.
  console.move_cursor(1, 91);
  console.print_text("Page");
  print_number(console, p.current_page);
  console.print_text("of");
  print_number(console, p.page_count);
  console.print_text(" CPE");
  print_number(console, p.page_first_row[static_cast<size_t>(p.current_page)]);
  console.print_text("to");
  print_number(console, p.page_last_row[static_cast<size_t>(p.current_page)]);
}

void draw_headings(const Session& session, Console& console) {
  int row = session.paging.header_row;
  console.set_color(kLightGrey, kBlack);
  for (const Heading& h : kHeadings) {
    console.move_cursor(row, h.column);
    console.set_color(h.color, kKeep);
    console.print_text(h.text);
  }
}

void draw_footer(Console& console) {
  console.set_color(kBlack, kDarkGrey);
  console.move_cursor(kScreenRows, 1);
  console.print_text(std::string(kScreenColumns, ' '));
  size_t left = (kFooterWidth - kFooter.size()) / 2;
  size_t right = kFooterWidth - kFooter.size() - left;
  console.move_cursor(kScreenRows, 1);
  console.print_text(std::string(left, ' ') + std::string(kFooter) + std::string(right, ' '));
}

}  // namespace

void page_cpe_list(Session& session) {
  Paging& p = session.paging;
  p.page_count = 0;
  for (int s = 1; s <= session.alive_count; s += p.page_step) {
    ++p.page_count;
    int last = s + p.page_step;
    if (last > session.alive_count) last = session.alive_count;
    p.page_first_row[static_cast<size_t>(p.page_count)] = static_cast<int16_t>(s);
    p.page_last_row[static_cast<size_t>(p.page_count)] = static_cast<int16_t>(last);
  }
}

int table_screen_row(const Paging& paging, int r) {
  return paging.header_row + r - (paging.current_page - 1) * paging.page_step;
}

void draw_row(Session& session, Console& console, int r) {
  const CpeRow& row = session.cpe[static_cast<size_t>(r)];
  RowCells cells;

  // The MAC field from column 19 with its last six characters highlighted; a
  // 12-character MAC puts them at column 25, a shorter text such as
  // "MULTIPLE" starts at column 19 all the same and highlights its own last six.
  std::string mac = last_chars(rtrim(row.mac), 12);
  std::string mac_tail = last_chars(mac, 6);
  cells.put(19, kLightBlue, mac);
  cells.put(19 + static_cast<int>(mac.size() - mac_tail.size()), kLightMagenta, mac_tail);

  cells.put(47, kLightGreen, right_align(row.quality, 3));
  cells.put(51, kLightCyan, right_align(row.signal, 3));
  cells.put(55, kLightRed, right_align(row.noise, 4));
  cells.put(60, kLightMagenta, ping_text(row.rtt));
  cells.put(1, row.selected == 1 ? kLightRed : kLightGrey,
            right_align(std::to_string(r), 3) + "  " + row.address + " ");
  int firmware_color = row.snmp_ok == 1 ? kGreen : kRed;
  cells.put(83, firmware_color, row.firmware);
  cells.put(92, firmware_color, std::string(8, ' '));
  cells.put(93, kLightCyan, row.build);
  cells.put(100, kYellow, row.hardware);
  cells.put(66, kLightCyan, right_align(row.db, 2));
  cells.put(69, kLightGreen, right_align(row.rx, 2));
  cells.put(72, kLightCyan, right_align(row.tx, 2));
  cells.put(kHostNameColumn, kLightCyan, right_align(row.name, kHostNameWidth));
  cells.draw(console, table_screen_row(session.paging, r));
}

Step rebuild_table(Session& session, Platform& platform) {
  platform.console.set_color(kLightGrey, kBlack);
  platform.console.clear_screen();
  platform.console.set_mouse_input(true);
  compact_cpe_list(session);
  page_cpe_list(session);
  return Step::kRedrawTable;
}

Step redraw_table(Session& session, Platform& platform) {
  Console& console = platform.console;
  Paging& p = session.paging;
  if (p.current_page >= p.page_count) p.current_page = p.page_count;
  if (p.current_page <= 0) p.current_page = 1;

  console.set_color(kLightGrey, kBlack);
  console.clear_screen();
  draw_header(session, console);
  draw_headings(session, console);
  draw_footer(console);

  const size_t page = static_cast<size_t>(p.current_page);
  int last_drawn = 0;
  for (int r = p.page_first_row[page]; r <= p.page_last_row[page] && r <= session.alive_count; ++r) {
    if (r < 1 || session.cpe[static_cast<size_t>(r)].address.empty()) continue;
    int row = table_screen_row(p, r);
    if (row <= p.header_row || row >= p.header_row + p.page_step + 2) continue;  // rows 4..44
    draw_row(session, console, r);
    last_drawn = row;
  }
  // A row's last field is its host name, light cyan, columns 32 to 45: the
  // cursor and the colours stay as that field leaves them (the next screen,
  // after Esc or F5, goes on in them). Without rows the footer's stay.
  if (last_drawn > 0) {
    console.set_color(kLightCyan, kBlack);
    console.move_cursor(last_drawn, kHostNameColumn + kHostNameWidth);
  }
  return Step::kTableEventLoop;
}

}  // namespace vantrel
