// A device's record under --jobs keeps only what can still reach the screen:
// drawn from the record, the screen is the one the calls make when drawn at
// once, wherever the cursor stands then, and a tool that prints without end
// costs a bounded record.
#include "screen/recording_console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/memory_console.h"

namespace vantrel {
namespace {

using testing::MemoryConsole;

// A tool's output in pieces of at most 4096 bytes, as the terminal gives it.
std::vector<std::string> chunks(const std::string& bytes) {
  std::vector<std::string> out;
  for (size_t at = 0; at < bytes.size(); at += 4096) out.push_back(bytes.substr(at, 4096));
  return out;
}

std::string repeated(const std::function<std::string(int)>& line, int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += line(i);
  return bytes;
}

// Bytes of every kind, CR, LF, TAB and BS among them, the same every run.
std::string noise(size_t size) {
  std::string bytes;
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    bytes += static_cast<char>(x >> 24);
  }
  return bytes;
}

// What the pass draws for a device: its progress line in its colours, then
// the tool's output, a colour change now and then between pieces.
// `after_piece` is called after each piece of output.
void draw_device(Console& console, const std::string& output, const std::function<void(size_t)>& after_piece) {
  console.print_text(std::string(88, ' '));
  console.move_cursor(0, 1);
  console.write_stdout("192.0.2.5   | Ver = ");
  console.set_color(kLightRed);
  std::vector<std::string> pieces = chunks(output);
  for (size_t piece = 0; piece < pieces.size(); ++piece) {
    console.print_child_output(pieces[piece]);
    if ((piece + 1) % 7 == 0) console.set_color(piece % 2 ? kLightCyan : kLightRed);
    after_piece(piece);
  }
  console.set_color(kYellow);
  console.print_text("...  ");
}

// Where the real console stands when the device's turn comes.
struct Start {
  const char* name;
  std::function<void(Console&)> prepare;
};

void expect_same_screen(MemoryConsole& a, MemoryConsole& b, const std::string& label) {
  for (int pass = 0; pass < 2; ++pass) {
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        ASSERT_TRUE(a.cell(row, column) == b.cell(row, column))
            << label << ": row " << row << " column " << column << "\n"
            << a.screen_text() << "\n---\n"
            << b.screen_text();
      }
    }
    ASSERT_EQ(a.cursor_row(), b.cursor_row()) << label;
    ASSERT_EQ(a.cursor_column(), b.cursor_column()) << label;
    ASSERT_EQ(a.foreground(), b.foreground()) << label;
    ASSERT_EQ(a.background(), b.background()) << label;
    // One more byte tells a filled last cell (the next byte scrolls) apart.
    a.print_text("Z");
    b.print_text("Z");
  }
}

TEST(RecordingConsole, KeepsOnlyWhatReachesTheScreenAndDrawsTheSame) {
  struct Case {
    const char* name;
    std::string output;
  } cases[] = {
      {"short answer", "Timeout: No Response from 192.0.2.5\n"},
      {"endless lines", repeated([](int i) { return "line " + std::to_string(i) + "\n"; }, 20000)},
      {"lines longer than a row", repeated([](int i) { return std::string(300, char('a' + i % 26)) + "\n"; }, 400)},
      {"lines of exactly 115", repeated([](int i) { return std::string(115, char('A' + i % 26)) + "\n"; }, 300)},
      {"no line ends at all", repeated([](int i) { return std::string(1, char('a' + i % 26)); }, 200000)},
      {"carriage returns, then lines",
       repeated([](int i) { return "progress " + std::to_string(i % 100) + "%\r"; }, 1500) +
           repeated([](int i) { return "\tstep\b" + std::to_string(i) + "\n"; }, 100)},
      {"tabs and backspaces", repeated([](int i) { return std::string(i % 130, 'x') + "\t\b\by\n"; }, 500)},
      {"any bytes", noise(400000)},
  };
  const Start starts[] = {
      {"a fresh screen", [](Console&) {}},
      {"last cell filled",
       [](Console& c) {
         c.set_color(kWhite, kBlue);
         c.print_text(std::string(kScreenColumns * kScreenRows, '#'));
       }},
      {"mid screen, rows below",
       [](Console& c) {
         c.print_text(std::string(kScreenColumns * kScreenRows - 1, '.'));
         c.set_color(kGreen, kBlack);
         c.move_cursor(10, 50);
       }},
  };
  for (const Case& c : cases) {
    for (const Start& start : starts) {
      for (bool drawn_midway : {false, true}) {
        const std::string label = std::string(c.name) + ", " + start.name + (drawn_midway ? ", drawn midway" : "");
        MemoryConsole direct, replayed;
        start.prepare(direct);
        start.prepare(replayed);
        draw_device(direct, c.output, [](size_t) {});

        // The same calls on a record, drawn at the end; or, for the device
        // at the head, drawn a third of the way while its tool still runs.
        RecordingConsole record(replayed.foreground(), replayed.background());
        size_t most = 0;
        const size_t midway = chunks(c.output).size() / 3;
        draw_device(record, c.output, [&](size_t piece) {
          most = std::max(most, record.held_bytes());
          if (drawn_midway && piece == midway) record.replay_new(replayed);
        });
        record.replay_new(replayed);
        expect_same_screen(direct, replayed, label);
        EXPECT_LE(most, RecordingConsole::kMaxRecordBytes + 4096) << label;
      }
    }
  }
}

// A tool that only ever overwrites its row, or one whose output nobody
// shows (the report), costs a bounded record.
TEST(RecordingConsole, EndlessOutputStaysBounded) {
  RecordingConsole spinner(kLightGrey, kBlack);
  for (int i = 0; i < 20000; ++i) spinner.print_child_output(std::string(4000, '-') + "\r");
  EXPECT_LE(spinner.held_bytes(), RecordingConsole::kMaxRecordBytes + 4096);

  RecordingConsole report(kLightGrey, kBlack, {}, false);
  report.print_text("192.0.2.5   | Ver = ");
  for (int i = 0; i < 1000; ++i) report.print_child_output(std::string(4096, 'y'));
  EXPECT_EQ(report.held_bytes(), std::string("192.0.2.5   | Ver = ").size());
  MemoryConsole screen;
  report.replay_new(screen);
  EXPECT_EQ(screen.text_at(1, 1, 20), "192.0.2.5   | Ver = ");
  EXPECT_EQ(screen.cursor_column(), 21);
}

}  // namespace
}  // namespace vantrel
