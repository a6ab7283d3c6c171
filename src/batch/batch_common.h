// What every batch operation shares: the selected rows, the yes/no
// confirmation, the picker's number prompt and file listing, the closing text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "run/session.h"
#include "run/step.h"

namespace vantrel {

// The picker listing stops after this many names.
inline constexpr int kPickerListingCap = 1000;

inline constexpr char kCompletedAnyKey[] = " Completed...  Any Key or Mouse to Continue...";

// Rows 1..alive_count whose record is selected (1), in row order.
std::vector<int> selected_rows(const Session& session);

// New line, the prompt in light red, one typed line; yes only when its first
// field is exactly "Y" or "y". With `extra_new_line` one more new_line
// follows the answer; the colour is light blue afterwards either way.
bool confirm_operation(Platform& platform, std::string_view prompt, bool extra_new_line = true);

// One typed line read as a number: first field, leading number, rounded with
// halves to the even neighbour.
int16_t read_number(Platform& platform);

// `name` matched against a wildcard `mask` in which "*" stands for any run
// of characters; letter case does not matter.
bool wildcard_match(std::string_view mask, std::string_view name);

// The plain, not hidden files of `folder` whose names match `mask`, in name
// order, at most kPickerListingCap of them.
std::vector<std::string> matching_files(Files& files, const std::string& folder, std::string_view mask);

// Lists `names` as numbered lines (" 1 = name"); the first 100 are also kept
// in the session's picker slots `slots` (1..100), the rest cleared.
void show_picker_listing(Platform& platform, const std::vector<std::string>& names,
                         std::array<Text, kPickerSlots>& slots);

// Whether the operation may use `file`: a program it runs (`program`: a
// bare name is looked for as the tools' shell looks for it, and checked
// when it is found in the working folder) or a file it hands to the
// devices. When another user owns it or could change it or its folder, a
// light red line says which file and why (`refusal`: " not run", " not
// uploaded") and false is returned: the operation runs nothing with it.
bool usable_file(Platform& platform, const std::string& file, bool program, std::string_view refusal);

// Waits until the Space bar is pressed; every other event is ignored.
void wait_for_space(ConsoleInput& input);

// The closing of Reboot, Mark as alien, Fetch host names and Clean
// configuration: the text in light cyan, a pause of 1000 ms, one event.
Step close_with_any_key(Platform& platform);

// The last octet of a dotted address; 0 when it is not 1..254.
int address_octet(std::string_view address);

}  // namespace vantrel
