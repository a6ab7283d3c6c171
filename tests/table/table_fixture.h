// A fleet in the host table and the table steps run on the in-memory screen.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/fakes.h"
#include "table/table.h"

namespace vantrel {

class TableFixture : public ::testing::Test {
 protected:
  // Octets 1..count answer, each with a firmware text.
  void answering(int count, const std::string& prefix = "192.0.2.") {
    s.net_prefix = prefix;
    for (int n = 1; n <= 254; ++n) s.host[n].alive = n <= count ? 1 : 0;
    for (int n = 1; n <= count; ++n) {
      s.host[n].firmware = "1.3.2";
      s.host[n].snmp_ok = 1;
      s.host[n].rtt = 2;
    }
  }
  // rebuild_table and redraw_table, as the driver runs them.
  void show() {
    ASSERT_EQ(rebuild_table(s, t.platform), Step::kRedrawTable);
    ASSERT_EQ(redraw_table(s, t.platform), Step::kTableEventLoop);
  }
  // The table steps from `step` on, until one leads out of the table or the
  // script has no events left; returns the step reached.
  Step run_table(Step step) {
    for (;;) {
      switch (step) {
        case Step::kRebuildTable:
          step = rebuild_table(s, t.platform);
          break;
        case Step::kRedrawTable:
          step = redraw_table(s, t.platform);
          break;
        case Step::kTableEventLoop:
          if (t.console.events_left() == 0) return step;
          step = table_event_loop(s, t.platform);
          break;
        default:
          return step;
      }
    }
  }
  // Text and colours of `text.size()` cells from (row, column).
  void expect_span(int row, int column, const std::string& text, int fg, int bg = kBlack) {
    SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(column));
    EXPECT_EQ(t.console.text_at(row, column, static_cast<int>(text.size())), text);
    for (size_t k = 0; k < text.size(); ++k) {
      const auto& cell = t.console.cell(row, column + static_cast<int>(k));
      EXPECT_EQ(cell.fg, fg) << "at column " << column + static_cast<int>(k);
      EXPECT_EQ(cell.bg, bg) << "at column " << column + static_cast<int>(k);
    }
  }

  testing::TestPlatform t;
  Session s;
};

}  // namespace vantrel
