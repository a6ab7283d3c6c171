// Writing a file whole so that it stays what it was, under the handle of
// its folder: the lists, the alive lists, the report's --output.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/files/safe_files.h"
#include "platform/result.h"

namespace vantrel {

// How a save treats the file it replaces.
struct SaveRules {
  // The temporary file's name beside the target: this and six characters.
  std::string temp_prefix = ".vantrel-save-";
  // Keep the replaced file's owner, group and mode (the lists). Without it
  // the new file is the operator's, with `new_mode` (the report).
  bool keep_owner = true;
  mode_t new_mode = 0644;
  // How a folder that is none of the site's is checked (kOutput: the
  // report's, which may be another user's).
  FolderUse folder_use = FolderUse::kPassage;
};

// Replaces the file `path` with `bytes` (see replace_file in
// run/data_files.h for the rules): the links on the way followed as `links`
// says, the temporary file made, renamed and synced under the handle of the
// folder it goes in. False with *error saying why.
bool replace_plain_file(const std::string& path, const std::string& bytes, std::string* error, Links links,
                        const SaveRules& rules);
bool replace_plain_file(const std::string& path, const std::string& bytes, std::string* error, Links links,
                        const char* temp_prefix);

// Removes the plain files named `prefix` + six letters or digits in the
// site folder `folder` (what a killed save left), nothing else.
void remove_leftovers(const char* folder, const char* prefix);

// Whether a temporary file can be made in the folder of `path` (tried and
// removed again); false with *reason.
bool folder_takes_files(const std::string& path, std::string* reason, FolderUse use = FolderUse::kPassage);

// The owner and mode of the file at `path` when there is one, its links
// followed as `links` says (with kNever a link's own): false when there is
// none, or a link on the way is refused.
bool file_owner(const std::string& path, uid_t* owner, mode_t* mode, Links links = Links::kNever,
                FolderUse use = FolderUse::kPassage);

// Whether a file can be replaced at `path` as the report's --output, tried
// before any sweep: an existing target must be a plain file of the
// operator's or root's (in a folder everyone can write to, another user
// could have made it first), and a temporary file is made in its folder
// and removed again. The failure says why.
Result<void> output_replaceable(const std::string& path);

}  // namespace vantrel
