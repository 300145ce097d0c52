#include "mapc.h"

#include <fstream>
#include <sstream>

#include "engine/media/file_write.h"

namespace mapc {

bool read_file(const std::string& path, std::string& out, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = path + ": cannot open for reading";
    return false;
  }
  std::ostringstream ss;
  ss << f.rdbuf();
  if (f.bad()) {
    error = path + ": read error";
    return false;
  }
  out = ss.str();
  return true;
}

bool write_file(const std::string& path, const void* data, std::size_t size, std::string& error) {
  return eng::replace_file(path, data, size, error);
}

bool compile_file(const std::string& in_path, const std::string& out_path, const std::string& name,
                  std::string& error) {
  std::string text;
  if (!read_file(in_path, text, error)) return false;
  Design d;
  if (!parse_text(text, name, d, error) || !validate(d, name, error)) return false;
  const auto bytes = encode_map(d.entries, d.choices);
  return write_file(out_path, bytes.data(), bytes.size(), error);
}

}  // namespace mapc
