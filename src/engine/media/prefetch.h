// Loading ahead: files a load is known to need are read and checked on a
// second thread while the caller goes on. What that thread makes is a pure
// function of a file's bytes (an image's check or decode, an opened sound, a
// parsed model), so a loader that finds its file done takes the result
// instead of making it again: the same value, or the same error message, that
// it would have made itself, reported by the loader at the same point.
//
// A loader asks with its own path. An entry still waiting is claimed by the
// loader, which then loads the file itself as ever; one in the making is
// waited for. A result is used only while the file keeps the stamp it was
// read under (see FileStamp); otherwise the loader reads the file afresh.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/media/image.h"
#include "engine/media/model.h"
#include "engine/media/sound.h"

namespace eng {

struct FileStamp;

// The loads themselves, without a look for a result made ahead (the thread
// uses these); `stamp` is set from the file that was read.
bool load_image_file_now(const std::string& path, Image& out, std::string& error, bool pixels,
                         FileStamp* stamp);
std::shared_ptr<SoundData> open_ogg_stream_file_now(const std::string& path, std::string& error,
                                                    FileStamp* stamp);
bool load_b3d_file_now(const std::string& path, Model& out, std::string& error, FileStamp* stamp);

}  // namespace eng

namespace eng::prefetch {

// Forgets every earlier entry (waiting for the thread to finish the file in
// hand) and starts on these native paths, by extension: .png .jpg .jpeg .bmp
// .tga images, .ogg sounds, .b3d models (whose textures, found beside the
// model as LoadMesh finds them, are then queued too). Other files are
// skipped. The thread works from the end of the list, so the caller, taking
// files from the front, rarely meets it. An empty list just stops.
void start(const std::vector<std::string>& paths);

// Whether images are decoded with their pixels (see load_image_file).
void set_image_pixels(bool pixels);

// The loaders' side: true when the entry's result was taken, which then
// stands for the load itself (`ok` its success).
bool take_image(const std::string& path, bool pixels, Image& out, std::string& error, bool& ok);
bool take_sound(const std::string& path, std::shared_ptr<SoundData>& out, std::string& error);
bool take_model(const std::string& path, Model& out, std::string& error, bool& ok);

// Where LoadMesh looks for a model's texture: beside the model by the name
// as written, then by its bare file name. `folder` ends in '/' or is empty.
std::vector<std::string> texture_candidates(const std::string& folder, const std::string& file);

// For tests: waits until the thread has made every entry it has.
void wait_all();

// For tests and benchmarks, since the last start: results taken, entries
// claimed before the thread reached them, and results dropped because their
// file had changed.
struct Counts {
  int taken = 0, claimed = 0, stale = 0;
};
Counts counts();

}  // namespace eng::prefetch
