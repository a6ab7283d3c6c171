// The operations of the batch menu. Each runs to its end within the menu's
// step and returns the table continuation it leads to.
#pragma once

#include <string>

#include "platform/platform.h"
#include "run/session.h"
#include "run/step.h"

namespace vantrel {

// Choice 1: pick a package from firmware/, upload it to every selected
// device and open a terminal window on each.
Step firmware_upload(Session& session, Platform& platform);

// Choice 2: reboot every selected device.
Step reboot_devices(Session& session, Platform& platform);

// Choice 3: download each selected device's CBQ script into tmp/ and show
// its first line.
Step show_cbq(Session& session, Platform& platform);

// Choice 5: pick a script from scripts/ and upload and activate it on every
// selected device.
Step upload_cbq_script(Session& session, Platform& platform);

// Choice 4: add the selected addresses to the Alien list and save it.
Step mark_as_alien(Session& session, Platform& platform);

// Choice 6: fetch MAC and host name of every selected device through the
// companion program and save the MAC info table.
Step fetch_host_names(Session& session, Platform& platform);

// Choice 8: clean the configuration of every selected device.
Step clean_configuration(Session& session, Platform& platform);

// network/Aliens.dat as it is saved: slots 1..1000, one CR LF line each.
std::string alien_file_bytes(const Session& session);

// network/MAC_Info.dat as it is saved: slots 1..1000, the MAC, blanks to
// the next 14-column print zone, the name, CR LF.
std::string macinfo_file_bytes(const Session& session);

// Reads a saved network/MAC_Info.dat into the MAC info table, line k into
// slot k, once per run (session.macinfo_loaded), so a save keeps the pairs
// of earlier runs.
void load_saved_macinfo(Session& session, Files& files);

}  // namespace vantrel
