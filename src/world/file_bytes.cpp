#include "world/file_bytes.h"

#include "engine/system.h"

namespace ifold {

FileBytes read_file_bytes(const std::string& game_path) {
  FileBytes r;
  std::string error;
  r.ok = eng::ReadFileBytes(game_path, eng::FileKind::Data, r.bytes, error, &r.missing);
  if (!r.ok) {
    // The reader's message is "<path>: <reason>"; callers quote the path themselves.
    const std::string path = eng::NativePath(game_path);
    r.problem = error.rfind(path + ": ", 0) == 0 ? error.substr(path.size() + 2) : error;
  }
  return r;
}

}  // namespace ifold
