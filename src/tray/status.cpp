/*
 * Maps a status word to TrayStatus by exact comparison, falling back to Idle for anything
 * unrecognised.
 */
#include "tray/status.h"

namespace orvu::tray {

TrayStatus parse_status(std::string_view word) {
  if (word == "away") return TrayStatus::Away;
  if (word == "break") return TrayStatus::Break;
  if (word == "running") return TrayStatus::Running;
  if (word == "planned_break") return TrayStatus::PlannedBreak;
  return TrayStatus::Idle;
}

}  // namespace orvu::tray
