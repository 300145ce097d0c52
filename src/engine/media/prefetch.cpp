/*
 * Keeps one process-wide Store that a background thread fills with loaded images, sounds and
 * models while loaders on other threads look up their own files in it. start replaces the entry
 * list and launches the worker. The worker picks waiting entries from the back of the list, makes
 * each outside the lock through the *_now loaders, publishes the result under the mutex, and
 * queues a model's textures as new entries. The take_* functions lock the same mutex and go
 * through ready, which claims, waits on, or checks the stamp of an entry before handing its result
 * over. Entry states change only under the one mutex, and its condition variable wakes waiters.
 */
#include "engine/media/prefetch.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "engine/media/file_write.h"

namespace eng {

namespace prefetch {
namespace {

enum class Kind { image, sound, model };
// waiting until the worker or a loader reaches it; making while the worker loads it unlocked; done
// once published; gone once claimed, taken or found stale, after which neither the worker nor
// ready uses it.
enum class State { waiting, making, done, gone };

struct Entry {
  Kind kind = Kind::image;
  std::string path;
  State state = State::waiting;
  // Fixed by add from pixels_ for images. Sounds and models always carry true, so ready's default
  // argument matches them.
  bool pixels = true;  // images: decoded with their pixels
  // The result, once done.
  bool ok = false;
  // Set when the load filled stamp with a size of zero or more. ready hands out no unstamped
  // result, so such a file is always loaded again by the loader.
  bool stamped = false;  // the file was read (else the loader reports the failure itself)
  FileStamp stamp;
  std::string error;
  Image image;
  std::shared_ptr<SoundData> sound;
  Model model;
};

// Only the path's letters are folded to lower case, so suffix must be given in lower case: "A.PNG"
// matches ".png".
bool has_suffix(const std::string& path, const char* suffix) {
  const std::size_t n = std::char_traits<char>::length(suffix);
  if (path.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = path[path.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// Returns false and leaves kind untouched for any other extension, and add then skips the path.
bool kind_of(const std::string& path, Kind& kind) {
  if (has_suffix(path, ".png") || has_suffix(path, ".jpg") || has_suffix(path, ".jpeg") ||
      has_suffix(path, ".bmp") || has_suffix(path, ".tga")) {
    kind = Kind::image;
  } else if (has_suffix(path, ".ogg")) {
    kind = Kind::sound;
  } else if (has_suffix(path, ".b3d")) {
    kind = Kind::model;
  } else {
    return false;
  }
  return true;
}

// The kind's digit prefix keeps keys apart for the same path under different kinds. For example,
// sound "a.ogg" gives "1a.ogg".
std::string key(Kind kind, const std::string& path) {
  return std::string(1, static_cast<char>('0' + static_cast<int>(kind))) + path;
}

// Only a regular file counts as a texture candidate, so a missing file, a directory or a device is
// passed over.
bool is_regular(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Keeps the trailing slash: "m/x.b3d" gives "m/", and a path without '/' gives an empty folder, as
// texture_candidates expects.
std::string folder_of(const std::string& path) {
  const auto p = path.find_last_of('/');
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

class Store {
 public:
  ~Store() { stop(); }

  void start(const std::vector<std::string>& paths) {
    // The old worker must be joined first so that it cannot touch entries while they are cleared.
    stop();
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    index_.clear();
    counts_ = {};
    for (const std::string& p : paths) add(p);
    // An empty or wholly unsupported list starts no thread, so the call only stops.
    if (entries_.empty()) return;
    try {
      worker_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {  // no thread to be had: the loads do it all
      // With the index empty, ready returns null at once and every loader loads its own file.
      entries_.clear();
      index_.clear();
    }
  }

  // stopping_ is seen at the top of the worker's loop, so the file in hand is finished first. The
  // join runs unlocked so the worker can take the mutex to publish. The flag is then reset so the
  // next start's worker runs.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    if (worker_.joinable()) worker_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
  }

  void set_pixels(bool pixels) {
    std::lock_guard<std::mutex> lock(mutex_);
    pixels_ = pixels;
  }

  // The entry for the loader's file once it is done and still true to the
  // file; null (the loader loads it itself) otherwise. Called with `lock` held.
  Entry* ready(std::unique_lock<std::mutex>& lock, Kind kind, const std::string& path, bool pixels = true) {
    // Empty after a failed thread start or before any start.
    if (index_.empty()) return nullptr;
    auto it = index_.find(key(kind, path));
    if (it == index_.end()) return nullptr;
    Entry& e = *entries_[it->second];
    // Not claimed either: the entry stays for the thread or for a load that asks with the matching
    // pixels flag.
    if (e.pixels != pixels) return nullptr;  // made for another kind of load
    // Marking it gone makes the worker skip it, so the file is never read twice at once.
    if (e.state == State::waiting) {
      e.state = State::gone;
      ++counts_.claimed;
      return nullptr;
    }
    // The wait releases the mutex while the worker makes the file; the worker's notify_all after
    // publishing wakes this.
    cv_.wait(lock, [&] { return e.state != State::making; });
    // A result the worker caught an exception for is an empty Entry with stamped false, so it
    // lands here.
    if (e.state != State::done || !e.stamped) return nullptr;
    FileStamp now;
    // A file changed since it was read yields null, and the loader reads the new bytes.
    if (!file_stamp(path, now) || !(now == e.stamp)) {
      e.state = State::gone;
      ++counts_.stale;
      return nullptr;
    }
    ++counts_.taken;
    return &e;
  }

  void wait_all() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Wakes on the worker's notify_all after each result and when it runs out of waiting entries.
    cv_.wait(lock, [&] {
      for (const auto& e : entries_)
        if (e->state == State::waiting || e->state == State::making) return false;
      return true;
    });
  }

  // Lets the take_* functions hold one lock across ready and the copy or move out of the entry.
  std::mutex& mutex() { return mutex_; }
  Counts counts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
  }

 private:
  // Called with the mutex held.
  void add(const std::string& path) {
    Kind kind;
    if (!kind_of(path, kind)) return;
    const std::string k = key(kind, path);
    // A duplicate key is dropped, so a texture shared by several models, or already listed, is
    // made once.
    if (index_.count(k)) return;
    auto e = std::make_unique<Entry>();
    e->kind = kind;
    e->path = path;
    e->pixels = kind != Kind::image || pixels_;
    // index_ holds positions into entries_. The entries are unique_ptrs, so an Entry stays at its
    // address when push_back reallocates; the worker keeps e across the unlock, and ready's caller
    // keeps its pointer, while textures are added.
    index_.emplace(k, entries_.size());
    entries_.push_back(std::move(e));
  }

  // From the back of the list, one entry at a time; entries a model adds go
  // to the back and so are taken next.
  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (stopping_) return;
      Entry* e = nullptr;
      // Scans from the back, so the latest entry still waiting, often a model's texture just
      // added, is made next.
      for (std::size_t i = entries_.size(); i-- > 0;)
        if (entries_[i]->state == State::waiting) {
          e = entries_[i].get();
          break;
        }
      // Nothing waits: the thread ends, and nothing more is added until the next start.
      if (!e) {
        cv_.notify_all();  // for wait_all
        return;
      }
      e->state = State::making;
      // Copied before unlocking, so make reads nothing from the shared entry.
      const Kind kind = e->kind;
      const std::string path = e->path;
      const bool pixels = e->pixels;
      lock.unlock();
      Entry made;
      std::vector<std::string> textures;
      try {
        make(kind, path, pixels, made, textures);
      } catch (...) {  // out of memory, say: the loader meets it itself
        // An empty Entry has ok and stamped false, so ready returns null and the loader repeats
        // the load and meets the failure itself.
        made = Entry{};
        textures.clear();
      }
      lock.lock();
      e->ok = made.ok;
      e->stamped = made.stamped;
      e->stamp = made.stamp;
      e->error = std::move(made.error);
      e->image = std::move(made.image);
      e->sound = std::move(made.sound);
      e->model = std::move(made.model);
      e->state = State::done;
      // Added while still locked, at the back, so the next loop turn takes them first.
      for (const std::string& t : textures) add(t);
      cv_.notify_all();
    }
  }

  // Static and touching no member, so it runs with the mutex released.
  static void make(Kind kind, const std::string& path, bool pixels, Entry& made,
                   std::vector<std::string>& textures) {
    switch (kind) {
      case Kind::image:
        made.ok = load_image_file_now(path, made.image, made.error, pixels, &made.stamp);
        made.stamped = made.stamp.size >= 0;
        break;
      case Kind::sound:
        made.sound = open_ogg_stream_file_now(path, made.error, &made.stamp);
        made.ok = made.sound != nullptr;
        made.stamped = made.stamp.size >= 0;
        break;
      case Kind::model:
        made.ok = load_b3d_file_now(path, made.model, made.error, &made.stamp);
        made.stamped = made.stamp.size >= 0;
        // For each texture, only the first candidate that is a regular file is queued; a texture
        // with none is not queued.
        for (const ModelTexture& t : made.model.textures)
          for (const std::string& cand : texture_candidates(folder_of(path), t.file))
            if (is_regular(cand)) {
              textures.push_back(cand);
              break;
            }
        break;
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Entry>> entries_;  // addresses stay while the list lives
  std::unordered_map<std::string, std::size_t> index_;
  std::thread worker_;
  bool stopping_ = false;
  bool pixels_ = true;
  Counts counts_;
};

Store& store() {
  // Built on first use; its destructor stops and joins the worker at exit.
  static Store s;
  return s;
}

}  // namespace

void start(const std::vector<std::string>& paths) { store().start(paths); }

void set_image_pixels(bool pixels) { store().set_pixels(pixels); }

bool take_image(const std::string& path, bool pixels, Image& out, std::string& error, bool& ok) {
  std::unique_lock<std::mutex> lock(store().mutex());
  Entry* e = store().ready(lock, Kind::image, path, pixels);
  if (!e) return false;
  ok = e->ok;
  // A failure is kept as done, so a repeated load of the file gets the same error.
  if (!ok) {
    out = Image{};
    error = e->error;
  } else if (pixels) {
    out = std::move(e->image);  // a whole picture: handed over, not copied
    // A moved-out image is empty, so the entry is retired.
    e->state = State::gone;
  } else {
    out = e->image;  // no pixels: kept for a later load of the same file
  }
  return true;
}

bool take_sound(const std::string& path, std::shared_ptr<SoundData>& out, std::string& error) {
  std::unique_lock<std::mutex> lock(store().mutex());
  Entry* e = store().ready(lock, Kind::sound, path);
  if (!e) return false;
  // ok is not reported: a null out with the error set stands for the failed open.
  out = std::move(e->sound);  // a stream has one owner: a later load opens its own
  error = e->error;
  e->state = State::gone;
  return true;
}

bool take_model(const std::string& path, Model& out, std::string& error, bool& ok) {
  std::unique_lock<std::mutex> lock(store().mutex());
  Entry* e = store().ready(lock, Kind::model, path);
  if (!e) return false;
  ok = e->ok;
  out = std::move(e->model);
  error = e->error;
  e->state = State::gone;
  return true;
}

std::vector<std::string> texture_candidates(const std::string& folder, const std::string& file) {
  std::string name = file;
  std::replace(name.begin(), name.end(), '\\', '/');
  // For folder "m/" and file "tex\a.png": "m/tex/a.png", then "m/a.png". Without any '/', npos + 1
  // wraps to 0 and both candidates are the same.
  return {folder + name, folder + name.substr(name.find_last_of('/') + 1)};
}

void wait_all() { store().wait_all(); }

Counts counts() { return store().counts(); }

}  // namespace prefetch
}  // namespace eng
