// One Microsoft 365 file as a search finds it and a fetch takes it.
//
// The record is plain data here so that the Graph requests, the notices and the file search can
// all carry it; the rules that build one (`new_drive_item`: its location line, its age text and
// whether an agent can read it) belong to the OneDrive side, which links this library.
#pragma once

#include <cstdint>
#include <string>

namespace corvella::agent::microsoft {

struct DriveItem {
  std::string drive;       // id of the drive that holds the item
  std::string id;          // the item's id within that drive
  std::string name;        // file name with extension
  std::string location;    // where the file lives, for display
  std::string modified;    // last-modified time exactly as Graph gave it (RFC 3339)
  std::string detail;      // the line under the name: location and age
  std::string web_url;     // the item's web address
  std::uint64_t size = 0;  // bytes; 0 when unknown
  bool document = false;   // a kind of file the agents can read

  bool operator==(const DriveItem&) const = default;
};

}  // namespace corvella::agent::microsoft
