/*
 * Turns a failed asset load into one fatal message. The checked loaders call the engine loader
 * and, on a zero handle, call fail_file. It asks the engine why the file was refused, under the
 * size bound chosen by the extension, and words the message. fail_data prints it and throws, so no
 * caller is handed a zero handle.
 */
#include "world/data_check.h"

#include <cstdio>

#include "engine/system.h"

namespace ifold {

void fail_data(const std::string& message) {
  std::fprintf(stderr, "Ironfold: %s\n", message.c_str());
  // Flushed before the throw so the message is written out whether or not anything catches the
  // exception.
  std::fflush(stderr);
  throw FatalDataError(message);
}

namespace {

// The size bound that applies to a file, by its extension.
eng::FileKind kind_of(const std::string& path) {
  std::string ext;
  const auto dot = path.rfind('.');
  // Only ASCII letters are lowercased, so "Tank.B3D" counts as a model. A name with no dot gives
  // an empty extension and the Data bound.
  if (dot != std::string::npos)
    for (char c : path.substr(dot + 1)) ext.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  if (ext == "b3d") return eng::FileKind::Model;
  if (ext == "ogg") return eng::FileKind::Sound;
  if (ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "bmp" || ext == "tga") return eng::FileKind::Image;
  return eng::FileKind::Data;
}

}  // namespace

void fail_file(const std::string& game_path, const char* what) {
  const eng::FileKind kind = kind_of(game_path);
  const std::string file = eng::NativePath(game_path);
  const std::string problem = eng::FileProblem(game_path, kind);
  if (problem == "no such file") fail_data(std::string("cannot find the ") + what + " file \"" + file + "\"");
  if (!problem.empty()) fail_data(std::string("cannot read the ") + what + " file \"" + file + "\": " + problem);
  // An empty problem means the reader accepted the file itself, so the loader's failure is put
  // down to its content.
  fail_data(std::string("cannot read the ") + what + " file \"" + file +
            "\": it is damaged or not in a known format");
}

eng::Handle load_mesh_checked(const std::string& file, eng::Handle parent) {
  const eng::Handle h = eng::LoadMesh(file, parent);
  if (!h) fail_file(file, "model");
  return h;
}

eng::Handle load_texture_checked(const std::string& file, int flags) {
  const eng::Handle h = eng::LoadTexture(file, flags);
  if (!h) fail_file(file, "texture");
  return h;
}

eng::Handle load_sprite_checked(const std::string& file, int flags) {
  const eng::Handle h = eng::LoadSprite(file, flags);
  if (!h) fail_file(file, "sprite");
  return h;
}

}  // namespace ifold
