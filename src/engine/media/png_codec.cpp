// PNG through libpng: every colour type and depth is expanded to 8-bit RGBA.
// libpng reports errors by longjmp, so the functions that call it keep every
// object with a destructor in their callers.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/media/image_internal.h"

namespace eng {
namespace image_detail {

std::uint32_t adler32_update(std::uint32_t adler, const std::uint8_t* data, std::size_t size) {
  constexpr std::uint32_t kMod = 65521;
  std::uint32_t a = adler & 0xffff, b = adler >> 16;
#if defined(__SSE2__)
  // Blocks of 16 bytes, at most 5552 bytes between reductions (zlib's bound,
  // so that nothing overflows 32 bits). Within a run of n blocks:
  //   a' = a + sum of bytes
  //   b' = b + 16 n a + 16 * (sum over blocks of the bytes before it) + sum of (16 - i) x[i]
  const __m128i zero = _mm_setzero_si128();
  const __m128i w_lo = _mm_set_epi16(9, 10, 11, 12, 13, 14, 15, 16);
  const __m128i w_hi = _mm_set_epi16(1, 2, 3, 4, 5, 6, 7, 8);
  while (size >= 16) {
    const std::size_t blocks = std::min<std::size_t>(size / 16, 5552 / 16);
    __m128i sum = zero, before = zero, weighted = zero;
    for (std::size_t k = 0; k < blocks; ++k) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k));
      before = _mm_add_epi32(before, sum);
      sum = _mm_add_epi32(sum, _mm_sad_epu8(x, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(x, zero), w_lo));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), w_hi));
    }
    alignas(16) std::uint32_t s[4], p[4], w[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(s), sum);
    _mm_store_si128(reinterpret_cast<__m128i*>(p), before);
    _mm_store_si128(reinterpret_cast<__m128i*>(w), weighted);
    const std::uint64_t bytes_sum = std::uint64_t(s[0]) + s[2];
    const std::uint64_t before_sum = std::uint64_t(p[0]) + p[2];
    const std::uint64_t weighted_sum = std::uint64_t(w[0]) + w[1] + w[2] + w[3];
    b = static_cast<std::uint32_t>((b + 16 * blocks * std::uint64_t(a) + 16 * before_sum + weighted_sum) % kMod);
    a = static_cast<std::uint32_t>((a + bytes_sum) % kMod);
    data += 16 * blocks;
    size -= 16 * blocks;
  }
#endif
  while (size > 0) {
    const std::size_t n = std::min<std::size_t>(size, 5552);
    for (std::size_t i = 0; i < n; ++i) {
      a += data[i];
      b += a;
    }
    a %= kMod;
    b %= kMod;
    data += n;
    size -= n;
  }
  return b << 16 | a;
}

namespace {

struct PngReadState {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
  char message[256] = {0};
};

void png_read_from_memory(png_structp png, png_bytep dst, png_size_t length) {
  auto* st = static_cast<PngReadState*>(png_get_io_ptr(png));
  if (length > st->size - st->pos) {
    png_error(png, "file ends too early (truncated)");
  }
  std::memcpy(dst, st->data + st->pos, length);
  st->pos += length;
}

void png_on_error(png_structp png, png_const_charp msg) {
  auto* st = static_cast<PngReadState*>(png_get_error_ptr(png));
  if (st && st->message[0] == 0) {
    std::snprintf(st->message, sizeof st->message, "%s", msg ? msg : "decoding error");
  }
  png_longjmp(png, 1);
}

void png_on_warning(png_structp, png_const_charp) {}

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The image data of a file whose chunks up to the first IDAT libpng has
// already read and accepted, checked without unfiltering it: true only when
// it is beyond doubt sound. The IDAT chunks follow one another with correct
// CRCs, their zlib stream (checksum included) inflates to exactly `rows`
// rows of 1 + rowbytes bytes, each starting with a filter type libpng knows,
// and a well-formed IEND ends the file. A file that is anything else (also a
// merely unusual one) gets false, and the caller lets libpng read it row by
// row as before, so it fails, or passes, with libpng's own verdict.
//
// The zlib wrapper is read here and the deflate data inflated raw, so that
// the Adler-32 of the output is taken by adler32_update rather than by zlib's
// bytewise loop; the header is held to what zlib's own inflate demands.
bool png_idat_sound(const std::uint8_t* data, std::size_t size, std::size_t rowbytes, std::uint32_t rows) {
  if (size < 8 || rowbytes == 0 || rows == 0) return false;
  // Find the first IDAT: the chunks before it were read by png_read_info.
  std::size_t pos = 8;
  auto chunk_ok = [&](std::size_t at, std::uint32_t& len) {
    if (size - at < 12) return false;
    len = be32(data + at);
    if (len > 0x7fffffffu || size - at - 12 < len) return false;
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), data + at + 4, len + 4);
    return crc == be32(data + at + 8 + len);
  };
  std::uint32_t len = 0;
  for (;;) {
    if (size - pos < 12) return false;
    len = be32(data + pos);
    if (len > 0x7fffffffu || size - pos - 12 < len) return false;
    if (std::memcmp(data + pos + 4, "IDAT", 4) == 0) break;
    pos += 12 + std::size_t(len);
  }
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  const std::size_t stride = rowbytes + 1;
  const unsigned long long total = static_cast<unsigned long long>(stride) * rows;
  unsigned long long produced = 0;
  // Large enough that zlib's copy of each call's output into its window is
  // a small part of the output; kept for the thread's later files.
  thread_local std::vector<std::uint8_t> buffer;
  if (buffer.empty()) buffer.resize(std::size_t(1) << 18);
  std::uint8_t* const out = buffer.data();
  const std::size_t out_size = buffer.size();
  std::uint8_t head[2], tail[4];
  int head_n = 0, tail_n = 0;
  std::uint32_t adler = 1;
  bool ended = false, sound = true;
  while (sound && tail_n < 4) {
    if (!chunk_ok(pos, len) || std::memcmp(data + pos + 4, "IDAT", 4) != 0) {
      sound = false;
      break;
    }
    const std::uint8_t* in = data + pos + 8;
    std::size_t left = len;
    pos += 12 + std::size_t(len);
    if (head_n < 2) {
      while (head_n < 2 && left > 0) head[head_n++] = *in++, --left;
      // What zlib's inflate (window bits 15) accepts: deflate, a window of
      // at most 32 KiB, the header check, and no preset dictionary (which a
      // PNG cannot supply).
      if (head_n == 2 && ((head[0] & 0x0f) != 8 || (head[0] >> 4) > 7 ||
                          (unsigned(head[0]) << 8 | head[1]) % 31 != 0 || (head[1] & 0x20) != 0)) {
        sound = false;
        break;
      }
    }
    if (!ended && left > 0) {
      z.next_in = const_cast<Bytef*>(in);
      z.avail_in = static_cast<uInt>(left);
      for (;;) {
        z.next_out = out;
        z.avail_out = static_cast<uInt>(out_size);
        const int ret = inflate(&z, Z_NO_FLUSH);
        const std::size_t got = out_size - z.avail_out;
        if (produced + got > total) {
          sound = false;
          break;
        }
        // Filter type bytes: at every multiple of the stride.
        for (unsigned long long at = (produced + stride - 1) / stride * stride; at < produced + got; at += stride)
          if (out[at - produced] > 4) sound = false;
        produced += got;
        if (!sound) break;
        adler = adler32_update(adler, out, got);
        if (ret == Z_STREAM_END) {
          ended = true;
          break;
        }
        if (ret == Z_BUF_ERROR && z.avail_in == 0) break;  // wants the next chunk's bytes
        if (ret != Z_OK) {
          sound = false;
          break;
        }
        if (z.avail_in == 0 && z.avail_out != 0) break;  // this chunk used up
      }
      in = z.next_in;
      left = z.avail_in;
    }
    if (sound && ended) {
      while (tail_n < 4 && left > 0) tail[tail_n++] = *in++, --left;
      // The stream, checksum included, must end with the last byte of its last IDAT.
      if (left != 0) sound = false;
    }
  }
  inflateEnd(&z);
  if (!sound || !ended || produced != total || be32(tail) != adler) return false;
  // Then IEND, empty, and nothing after it.
  return chunk_ok(pos, len) && len == 0 && std::memcmp(data + pos + 4, "IEND", 4) == 0 && pos + 12 == size;
}

// Outcome of the libpng part, kept plain so nothing is skipped by a longjmp.
enum class PngStep { ok, failed, too_big };

// Reads the header, sets up the transforms and decodes into `out` (sized by
// the caller-visible `rows`). Only trivially destructible locals live here.
PngStep png_decode_into(png_structp png, png_infop info, Image* out,
                        std::vector<png_bytep>* rows, std::vector<png_byte>* scratch, bool pixels,
                        std::string* size_error, const std::string* name) {
  if (setjmp(png_jmpbuf(png))) return PngStep::failed;

  png_set_user_limits(png, static_cast<png_uint_32>(kMaxSide), static_cast<png_uint_32>(kMaxSide));
  png_set_chunk_malloc_max(png, 8u * 1024 * 1024);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &color_type, &interlace, nullptr, nullptr);
  if (!check_dimensions(width, height, *name, *size_error)) return PngStep::too_big;

  // Deflate cannot shrink data by more than about 1032:1, so a file whose
  // declared image needs far more than that is corrupt; refuse it before
  // allocating.
  const unsigned long long raw =
      static_cast<unsigned long long>(height) *
      ((static_cast<unsigned long long>(width) * bit_depth *
            (color_type == PNG_COLOR_TYPE_RGB_ALPHA   ? 4
             : color_type == PNG_COLOR_TYPE_RGB       ? 3
             : color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                       : 1) +
        7) / 8 + 1);
  PngReadState* st = static_cast<PngReadState*>(png_get_io_ptr(png));
  if (raw > static_cast<unsigned long long>(st->size) * 1100ull + 65536ull) {
    *size_error = *name + ": declared image size " + std::to_string(width) + "x" +
                  std::to_string(height) + " does not fit the file (corrupt or truncated)";
    return PngStep::too_big;
  }

  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  out->has_alpha = (color_type & PNG_COLOR_MASK_ALPHA) != 0 || trns;

  if (!pixels && interlace == PNG_INTERLACE_NONE && color_type != PNG_COLOR_TYPE_PALETTE &&
      png_idat_sound(st->data, st->size, png_get_rowbytes(png, info), height)) {
    // Sound to the last byte (see png_idat_sound): nothing more libpng could
    // find wrong in it, so its rows need not be unfiltered.
    out->width = static_cast<int>(width);
    out->height = static_cast<int>(height);
    return PngStep::ok;
  }
  if (!pixels && interlace == PNG_INTERLACE_NONE) {
    // Every row is still inflated, unfiltered and checked, one at a time into
    // a scratch row; the conversion to RGBA and the image itself are skipped.
    png_read_update_info(png, info);
    scratch->resize(png_get_rowbytes(png, info));
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, scratch->data(), nullptr);
    png_read_end(png, nullptr);
    out->width = static_cast<int>(width);
    out->height = static_cast<int>(height);
    return PngStep::ok;
  }

  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (trns) png_set_tRNS_to_alpha(png);
  if (bit_depth == 16) png_set_scale_16(png);
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png);
  if (!(color_type & PNG_COLOR_MASK_ALPHA) && !trns) png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4) {
    png_error(png, "unexpected row layout after conversion");
  }

  allocate(*out, static_cast<int>(width), static_cast<int>(height));
  out->has_alpha = (color_type & PNG_COLOR_MASK_ALPHA) != 0 || trns;
  rows->resize(height);
  for (png_uint_32 y = 0; y < height; ++y) (*rows)[y] = out->pixel(0, static_cast<int>(y));
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  return PngStep::ok;
}

struct PngWriteState {
  std::vector<std::uint8_t>* out = nullptr;
};

void png_write_to_memory(png_structp png, png_bytep src, png_size_t length) {
  auto* st = static_cast<PngWriteState*>(png_get_io_ptr(png));
  st->out->insert(st->out->end(), src, src + length);
}
void png_flush_nothing(png_structp) {}

bool png_encode_into(png_structp png, png_infop info, const Image* img,
                     std::vector<png_bytep>* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(img->width),
               static_cast<png_uint_32>(img->height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows->data());
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool decode_png(const std::uint8_t* data, std::size_t size, const std::string& name, Image& out,
                std::string& error, bool pixels) {
  PngReadState state;
  state.data = data;
  state.size = size;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, png_on_error, png_on_warning);
  if (!png) {
    error = name + ": out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    error = name + ": out of memory";
    return false;
  }
  png_set_read_fn(png, &state, png_read_from_memory);

  std::vector<png_bytep> rows;
  std::vector<png_byte> scratch;
  std::string size_error;
  const PngStep step = png_decode_into(png, info, &out, &rows, &scratch, pixels, &size_error, &name);
  png_destroy_read_struct(&png, &info, nullptr);
  switch (step) {
    case PngStep::ok:
      return true;
    case PngStep::too_big:
      error = size_error;
      return false;
    case PngStep::failed:
      break;
  }
  error = name + ": bad PNG (" + (state.message[0] ? state.message : "decoding error") + ")";
  return false;
}

}  // namespace image_detail

bool encode_png(const Image& img, std::vector<std::uint8_t>& out) {
  out.clear();
  if (img.width <= 0 || img.height <= 0 ||
      img.rgba.size() != static_cast<std::size_t>(img.width) * img.height * 4) {
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  image_detail::PngWriteState state{&out};
  png_set_write_fn(png, &state, image_detail::png_write_to_memory, image_detail::png_flush_nothing);
  std::vector<png_bytep> rows(static_cast<std::size_t>(img.height));
  for (int y = 0; y < img.height; ++y)
    rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(img.pixel(0, y));
  const bool ok = image_detail::png_encode_into(png, info, &img, &rows);
  png_destroy_write_struct(&png, &info);
  if (!ok) out.clear();
  return ok;
}

}  // namespace eng
