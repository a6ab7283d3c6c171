// A radio's record as the table draws it and as the report writes it, and
// what each reset rule keeps of it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/report.h"
#include "app/report_format.h"
#include "interrogation/cpe_list.h"
#include "run/session.h"
#include "support/fakes.h"
#include "table/table.h"

namespace vantrel {
namespace {

// Every field of a host record set to a value no reset leaves behind.
void fill_radio(Radio& r, int n) {
  const std::string t = std::to_string(n);
  r.alive = 1;
  r.rtt = 7;
  r.send_error = 113;
  r.snmp_ok = 1;
  r.description = "desc" + t;
  r.firmware = "fw" + t;
  r.build = "b" + t;
  r.hardware = "hw" + t;
  r.mac = "00 0C 42 00 00 " + t;
  r.card_count = 2;
  r.quality = "8" + t;
  r.signal = "-6" + t;
  r.noise = "-9" + t;
  r.db = "2" + t;
  r.rx = "5" + t;
  r.tx = "4" + t;
  r.name = "cpe" + t;
  r.timed_out = 1;
  r.not_asked = "no processes";
}

void fill_row(CpeRow& r, int n) {
  fill_radio(r, n);
  r.address = "192.0.2." + std::to_string(n);
  r.selected = 1;
}

// What a pass start, a sweep start and a rescan (F5) keep of each field, of
// the host table's records and of the CPE list's rows.
struct Field {
  const char* name;
  std::function<bool(const CpeRow&)> cleared;
  bool host_pass, host_sweep, host_rescan;  // cleared in the host table by each rule
  bool row_pass, row_sweep, row_rescan;     // cleared in the CPE list by each rule
};

const Field kFields[] = {
    // name           cleared when                                         host: pass sweep F5 | row: pass sweep F5
    {"alive", [](const CpeRow& r) { return r.alive == 0; }, true, false, true, false, false, false},
    {"rtt", [](const CpeRow& r) { return r.rtt == 0; }, true, false, true, true, false, false},
    {"send_error", [](const CpeRow& r) { return r.send_error == 0; }, false, true, false, false, false, false},
    {"snmp_ok", [](const CpeRow& r) { return r.snmp_ok == 0; }, true, false, false, false, false, false},
    {"description", [](const CpeRow& r) { return r.description.empty(); }, true, false, false, false, false, false},
    {"firmware", [](const CpeRow& r) { return r.firmware.empty(); }, true, false, false, true, false, false},
    {"build", [](const CpeRow& r) { return r.build.empty(); }, true, false, false, true, false, false},
    {"hardware", [](const CpeRow& r) { return r.hardware.empty(); }, true, false, false, true, false, false},
    {"mac", [](const CpeRow& r) { return r.mac.empty(); }, true, false, false, true, false, false},
    {"card_count", [](const CpeRow& r) { return r.card_count == 0; }, true, false, false, false, false, false},
    {"quality", [](const CpeRow& r) { return r.quality.empty(); }, true, false, false, true, false, false},
    {"signal", [](const CpeRow& r) { return r.signal.empty(); }, true, false, false, true, false, false},
    {"noise", [](const CpeRow& r) { return r.noise.empty(); }, true, false, false, true, false, false},
    {"db", [](const CpeRow& r) { return r.db.empty(); }, false, false, false, false, false, false},
    {"rx", [](const CpeRow& r) { return r.rx.empty(); }, false, false, false, false, false, false},
    {"tx", [](const CpeRow& r) { return r.tx.empty(); }, false, false, false, false, false, false},
    {"name", [](const CpeRow& r) { return r.name.empty(); }, false, false, false, false, false, false},
    {"timed_out", [](const CpeRow& r) { return r.timed_out == 0; }, true, false, false, false, false, false},
    {"not_asked", [](const CpeRow& r) { return r.not_asked.empty(); }, true, false, false, false, false, false},
    {"address", [](const CpeRow& r) { return r.address.empty(); }, false, false, false, true, false, false},
    {"selected", [](const CpeRow& r) { return r.selected == 0; }, false, false, false, true, true, false},
};

TEST(ResetRules, WhatEachRuleKeepsOfEveryRadio) {
  struct Rule {
    const char* name;
    void (Session::*reset)();
    bool Field::*host_cleared;
    bool Field::*row_cleared;
  } rules[] = {
      {"pass start", &Session::reset_for_pass_start, &Field::host_pass, &Field::row_pass},
      {"sweep start", &Session::reset_for_sweep_start, &Field::host_sweep, &Field::row_sweep},
      {"rescan", &Session::reset_for_rescan, &Field::host_rescan, &Field::row_rescan},
  };
  for (const Rule& rule : rules) {
    auto s = std::make_unique<Session>();
    for (int n = 0; n < kHostSlots; ++n) {
      fill_radio(s->host[n], n);
      fill_row(s->cpe[n], n);
    }
    (s.get()->*rule.reset)();
    for (int n : {0, 1, 137, 255}) {  // every slot, the unused ones too
      CpeRow host_view;               // the host record seen through a row, so that one table of checks reads both
      static_cast<Radio&>(host_view) = s->host[n];
      host_view.address = "unused";
      host_view.selected = 1;
      for (const Field& f : kFields) {
        if (std::string(f.name) == "address" || std::string(f.name) == "selected") {
          // Not in the host table.
        } else {
          EXPECT_EQ(f.cleared(host_view), f.*rule.host_cleared) << rule.name << ": host " << n << " " << f.name;
        }
        if (std::string(f.name) == "alive" || std::string(f.name) == "send_error" ||
            std::string(f.name) == "description" || std::string(f.name) == "card_count") {
          continue;  // not shown by the CPE list; its rows carry them as the compaction copied them
        }
        EXPECT_EQ(f.cleared(s->cpe[n]), f.*rule.row_cleared) << rule.name << ": row " << n << " " << f.name;
      }
    }
  }
}

// The report row and the table row of a radio are read from one record, the
// CPE list's: a change made to the row (as the names fetch makes to its MAC)
// shows in both, and the host table is not read again.
TEST(RadioRecord, ReportAndTableReadTheSameRow) {
  auto s = std::make_unique<Session>();
  s->net_prefix = "192.0.2.";
  fill_radio(s->host[9], 9);
  s->host[9].timed_out = 0;
  s->host[9].not_asked.clear();
  compact_cpe_list(*s);
  ASSERT_EQ(s->alive_count, 1);
  s->cpe[1].mac = "MULTIPLE";
  s->host[9].firmware = "not shown";

  testing::TestPlatform t;
  draw_row(*s, t.console, 1);
  const std::string table = t.console.row_text(table_screen_row(s->paging, 1));
  const ReportRow row = report_row(*s, 1);
  const std::string csv = format_report({row}, ReportFormat::kCsv, false);

  struct Shown {
    const char* field;
    std::string value;
  } shown[] = {
      {"address", "192.0.2.9"}, {"mac", "MULTIPLE"}, {"quality", "89"},   {"signal", "-69"},
      {"noise", "-99"},         {"db", "29"},        {"rx", "59"},        {"tx", "49"},
      {"firmware", "fw9"},      {"build", "b9"},     {"hardware", "hw9"}, {"name", "cpe9"},
  };
  for (const Shown& f : shown) {
    EXPECT_NE(table.find(f.value), std::string::npos) << f.field << " in the table: " << table;
    EXPECT_NE(csv.find("," + f.value + ","), std::string::npos) << f.field << " in the report: " << csv;
  }
  EXPECT_EQ(table.find("not shown"), std::string::npos);
  EXPECT_EQ(csv.find("not shown"), std::string::npos);
  EXPECT_EQ(row.row, 1);
  EXPECT_EQ(row.prefix, "192.0.2.0/24");
  EXPECT_TRUE(row.snmp());
  EXPECT_FALSE(row.timeout());
  EXPECT_TRUE(row.asked());
}

}  // namespace
}  // namespace vantrel
