/*
 * Checks the drawn host table against expected cells: how the device list is cut into pages, where
 * each field stands and in which colour, and which text wins where fields overlap or a device's
 * text is too long. A test fills the session, has show rebuild and redraw the table, and then
 * reads the in-memory screen; SmallFleet does the first two in SetUp. Several rows are also
 * compared whole, as 115 blanks with the field texts laid over them, so that a stray character
 * between two fields fails as well.
 */
#include <string>
#include <utility>
#include <vector>

#include "run/text.h"
#include "table_fixture.h"

namespace vantrel {
namespace {

using Layout = TableFixture;

// page_before is what the session holds before the rebuild and page_shown what it must hold
// afterwards; they differ only where the list is too short for the old page.
struct PagingCase {
  const char* what;
  int rows;
  int page_before;
  int page_count;
  std::vector<std::pair<int, int>> pages;  // first and last row of pages 1, 2, ...
  int page_shown;
  std::string header;   // from row 1, column 91, going on at row 2, column 1
  int first_drawn;      // CPE row on screen row 4 (0: none)
  int last_screen_row;  // screen row of the page's last row (0: none)
};

TEST_F(Layout, PagesTheCpeListInStepsOf40WithOverlappingLastRows) {
  // Pages start 40 rows apart but hold up to 41, so the last row of a full page comes again as the
  // first of the next: with 81 rows, page 2 is 41 to 81 and page 3 is row 81 alone. The last
  // screen row is last - first + 4, so 241 to 254 ends on row 17.
  const PagingCase cases[] = {
      {"no rows: page 1 of 0, the arrays as at start-up", 0, 1, 0, {}, 1, "Page 1 of 0  CPE 1 to 41 ", 0, 0},
      {"40 rows fit one page", 40, 1, 1, {{1, 40}}, 1, "Page 1 of 1  CPE 1 to 40 ", 1, 43},
      {"41 rows: page 1 exactly fills the bar", 41, 1, 2, {{1, 41}, {41, 41}}, 1, "Page 1 of 2  CPE 1 to 41 ", 1, 44},
      {"41 rows, page 2: its last row alone", 41, 2, 2, {{1, 41}, {41, 41}}, 2, "Page 2 of 2  CPE 41 to 41 ", 41, 4},
      {"81 rows, middle page", 81, 2, 3, {{1, 41}, {41, 81}, {81, 81}}, 2, "Page 2 of 3  CPE 41 to 81 ", 41, 44},
      {"254 rows, last page",
       254,
       7,
       7,
       {{1, 41}, {41, 81}, {81, 121}, {121, 161}, {161, 201}, {201, 241}, {241, 254}},
       7,
       "Page 7 of 7  CPE 241 to 254 ",
       241,
       17},
      {"254 rows, the page number kept",
       254,
       5,
       7,
       {{1, 41}, {41, 81}, {81, 121}, {121, 161}, {161, 201}, {201, 241}, {241, 254}},
       5,
       "Page 5 of 7  CPE 161 to 201 ",
       161,
       44},
      {"a page beyond the count is lowered to the last",
       45,
       3,
       2,
       {{1, 41}, {41, 45}},
       2,
       "Page 2 of 2  CPE 41 to 45 ",
       41,
       8},
  };
  for (const PagingCase& c : cases) {
    SCOPED_TRACE(c.what);
    Session fresh;
    s = fresh;
    answering(c.rows);
    // Set after the fresh session and before show, because the rebuild is what keeps or lowers it.
    s.paging.current_page = static_cast<int16_t>(c.page_before);
    show();
    EXPECT_EQ(s.paging.page_count, c.page_count);
    // The page arrays count from 1, the expected pairs from 0. Without rows there are no pairs,
    // and the loop checks nothing.
    for (size_t p = 0; p < c.pages.size(); ++p) {
      EXPECT_EQ(s.paging.page_first_row[p + 1], c.pages[p].first) << "page " << p + 1;
      EXPECT_EQ(s.paging.page_last_row[p + 1], c.pages[p].second) << "page " << p + 1;
    }
    EXPECT_EQ(s.paging.current_page, c.page_shown);
    // Columns 91 to 115 leave 25 cells. "Page 7 of 7  CPE 241 to 254 " has 28 characters, so its
    // last three, "54 ", go on at the start of row 2.
    std::string header = c.header.substr(0, 25);
    expect_span(1, 91, header + std::string(25 - header.size(), ' '), kBlack, kDarkGrey);
    std::string overflow = c.header.size() > 25 ? c.header.substr(25) : "";
    if (!overflow.empty()) expect_span(2, 1, overflow, kBlack, kDarkGrey);
    // The first cell after the overflow must be black again; with no overflow that is column 1.
    EXPECT_EQ(t.console.cell(2, static_cast<int>(overflow.size()) + 1).bg, kBlack);
    EXPECT_EQ(t.console.text_at(4, 1, 3), c.first_drawn ? right_align(std::to_string(c.first_drawn), 3) : "   ");
    for (int row = 4; row <= 44; ++row) {
      bool drawn = c.last_screen_row != 0 && row <= c.last_screen_row;
      // Compared as a truth value, so a device row missing from the page fails, and so does one
      // drawn below its last row.
      EXPECT_EQ(t.console.text_at(row, 6, 4) == "192.", drawn) << "screen row " << row;
    }
  }
}

TEST_F(Layout, RefreshWithFewerDevicesLowersThePage) {
  answering(81);
  s.paging.current_page = 3;
  show();
  EXPECT_EQ(s.paging.current_page, 3);
  // The session is kept, so current_page is still 3 when the list shrinks to two pages.
  answering(45);
  show();
  EXPECT_EQ(s.paging.current_page, 2);
  EXPECT_EQ(t.console.text_at(8, 1, 14), " 45  192.0.2.4");
  EXPECT_EQ(t.console.text_at(9, 1, 20), std::string(20, ' '));
}

// Three devices with every field filled in a different way.
class SmallFleet : public TableFixture {
 protected:
  void SetUp() override {
    s.net_prefix = "198.51.100.";
    HostTable& h = s.host;
    // s.host is indexed by the last octet and s.cpe by list row: octets 7, 45 and 200 become rows
    // 1, 2 and 3.
    h[7].alive = h[45].alive = h[200].alive = 1;

    // The blanks are not drawn: the row is expected to read 000A1B2C3D4E.
    h[7].mac = "00 0A 1B 2C 3D 4E";
    h[7].name = "tower-north";
    h[7].quality = "87";
    h[7].signal = "-61";
    h[7].noise = "-95";
    h[7].rtt = 0.3f;
    h[7].db = "12";
    h[7].rx = "34";
    h[7].tx = "56";
    h[7].snmp_ok = 1;
    h[7].firmware = "1.3.2";
    h[7].build = "20211104";
    h[7].hardware = "STAR-AP5";

    h[45].mac = "MULTIPLE";
    h[45].rtt = 1.25f;
    // This is what turns the firmware red in row 2.
    h[45].snmp_ok = 0;
    h[45].firmware = "UNKNOWN";
    h[45].hardware = "UNKNOWN";

    h[200].mac = "0A1B2C3D4E5F";
    h[200].rtt = 12;
    h[200].snmp_ok = 1;
    // Ten characters, one more than the firmware field shows.
    h[200].firmware = "OLDVERSION";

    // Selected before show, so that row 2 is drawn as a selected row from the start.
    s.cpe[2].selected = 1;
    show();
  }
};

TEST_F(SmallFleet, HeaderBarHeadingsAndFooter) {
  std::string bar(115, ' ');
  for (auto [column, label] : std::vector<std::pair<int, std::string>>{{2, "Esc=Quit"},
                                                                       {41, "F5=Refresh"},
                                                                       {53, "F7=All"},
                                                                       {61, "F8=None"},
                                                                       {70, "F9=Batch"},
                                                                       {80, "F10=Help"},
                                                                       {91, "Page 1 of 1  CPE 1 to 3"}}) {
    // Screen columns count from 1 and string positions from 0.
    bar.replace(static_cast<size_t>(column - 1), label.size(), label);
  }
  expect_span(1, 1, bar, kBlack, kDarkGrey);
  // The page text has 23 characters and ends at column 113, so nothing runs on into row 2.
  for (int column = 1; column <= 115; ++column) EXPECT_EQ(t.console.cell(2, column).bg, kBlack);
  EXPECT_EQ(t.console.row_text(2), std::string(115, ' '));

  struct Heading {
    int column;
    std::string text;
    int fg;
  };
  const Heading headings[] = {
      {6, "IP ADDRESS", kLightGrey}, {19, "MAC ADDRESS", kLightBlue}, {32, "HOSTNAME", kLightCyan},
      {47, " Q%", kLightGreen},      {51, "SIG", kLightCyan},         {55, " NSE", kLightRed},
      {60, "PING", kLightMagenta},   {66, "dB RX TX", kLightGreen},   {83, "Firmware", kGreen},
      {93, "Build", kLightCyan},     {100, "Hardware", kYellow},
  };
  std::string heading_row(115, ' ');
  for (const Heading& h : headings) {
    expect_span(3, h.column, h.text, h.fg);
    heading_row.replace(static_cast<size_t>(h.column - 1), h.text.size(), h.text);
  }
  EXPECT_EQ(t.console.row_text(3), heading_row);

  // 23 blanks, 64 characters and 28 blanks make 115, so the footer is painted right to the last
  // cell of the screen.
  expect_span(
      45, 1,
      std::string(23, ' ') + "Left Mouse= Select    Double Click= Putty    Right Mouse= Upload" + std::string(28, ' '),
      kBlack, kDarkGrey);
  // The three devices take screen rows 4 to 6, and the rest up to the footer stays blank.
  for (int row = 7; row <= 44; ++row) EXPECT_EQ(t.console.row_text(row), std::string(115, ' '));
}

TEST_F(SmallFleet, EveryFieldOfARowInItsPlaceAndColour) {
  struct Span {
    int column;
    std::string text;
    int fg;
  };
  // This address has 12 characters from column 6, so its trailing blank falls on column 18 and
  // leaves the MAC whole.
  const Span row1[] = {
      {1, "  1  198.51.100.7 ", kLightGrey},
      {19, "000A1B", kLightBlue},
      {25, "2C3D4E", kLightMagenta},  // the last six digits
      {32, "   tower-north", kLightCyan},
      {47, " 87", kLightGreen},
      {51, "-61", kLightCyan},
      {55, " -95", kLightRed},
      {60, " 0.3", kLightMagenta},  // a sub-millisecond reply
      {66, "12", kLightCyan},
      {69, "34", kLightGreen},
      {72, "56", kLightCyan},
      {83, "1.3.2", kGreen},
      {92, " ", kGreen},
      {93, "2021110", kLightCyan},  // the build's eighth digit lies under the hardware
      {100, "STAR-AP5", kYellow},
  };
  // Putting the row together again also checks the gaps between the spans.
  std::string text(115, ' ');
  for (const Span& span : row1) {
    expect_span(4, span.column, span.text, span.fg);
    text.replace(static_cast<size_t>(span.column - 1), span.text.size(), span.text);
  }
  EXPECT_EQ(t.console.row_text(4), text);
  for (int column = 1; column <= 115; ++column) EXPECT_EQ(t.console.cell(4, column).bg, kBlack);
}

TEST_F(SmallFleet, AddressesOverlapTheMacAndFirmwareColoursFollowSnmp) {
  // 13 characters: the trailing blank covers column 19; selected rows are light red.
  expect_span(5, 1, "  2  198.51.100.45 ", kLightRed);
  // The M in column 19 lies under the address's trailing blank. The highlight counts six
  // characters back from the end, so it begins at column 21 here and at 25 for a MAC of twelve
  // digits.
  expect_span(5, 20, "U", kLightBlue);
  expect_span(5, 21, "LTIPLE", kLightMagenta);  // "MULTIPLE" from column 19, its last six highlighted
  expect_span(5, 60, "1.25", kLightMagenta);
  expect_span(5, 83, "UNKNOWN", kRed);
  // With no build text, the cells from 92 up to the hardware column keep the firmware's colour.
  expect_span(5, 92, std::string(8, ' '), kRed);
  expect_span(5, 100, "UNKNOWN", kYellow);
  // A device without a name still has its 14 cells painted in the host name's colour.
  expect_span(5, 32, std::string(14, ' '), kLightCyan);

  // 14 characters cover columns 19 and 20.
  expect_span(6, 1, "  3  198.51.100.200 ", kLightGrey);
  // The address ends at column 19 and its blank at 20, which hides the leading 0A of the MAC.
  expect_span(6, 21, "1B2C", kLightBlue);
  expect_span(6, 25, "3D4E5F", kLightMagenta);
  expect_span(6, 60, "  12", kLightMagenta);
  expect_span(6, 83, "OLDVERSIO", kGreen);  // nine characters before the blank at 92
  expect_span(6, 92, std::string(8, ' '), kGreen);
}

TEST_F(Layout, ThreeDigitRowNumbers) {
  answering(120);
  // Page 3 begins with row 81 on screen row 4, so row 100 stands on 100 - 81 + 4 = 23 and row 120
  // on 43.
  s.paging.current_page = 3;
  show();
  expect_span(4, 1, " 81  192.0.2.81 ", kLightGrey);
  expect_span(23, 1, "100  192.0.2.100 ", kLightGrey);
  expect_span(43, 1, "120  192.0.2.120 ", kLightGrey);
}

TEST_F(Layout, DeviceTextStaysInItsRow) {
  // 41 devices fill the page, which puts row 41 on screen row 44, directly above the footer, where
  // text that ran over would show.
  answering(41);
  s.host[41].hardware = std::string(300, 'H');
  s.host[40].name = "a\x1b[2J\nb";  // shown as bytes, cut to its field
  show();
  // The hardware field has the 16 cells from column 100 to 115; the other 284 characters must not
  // appear.
  EXPECT_EQ(t.console.text_at(44, 100, 16), std::string(16, 'H'));
  expect_span(45, 1, std::string(23, ' ') + "Left Mouse", kBlack, kDarkGrey);
  EXPECT_EQ(t.console.text_at(1, 2, 8), "Esc=Quit");  // nothing scrolled
  // The name is seven bytes, set to the right in 14 columns, so seven blanks come first. The
  // escape byte and the line feed take one cell each.
  EXPECT_EQ(t.console.text_at(43, 32, 14), "       a\x1b[2J\nb");
}

}  // namespace
}  // namespace vantrel
