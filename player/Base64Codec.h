// Base64Codec: Base64 decoder and encoder that owns the array holding its
// last result.
//
// `decode` accepts any text: characters outside the alphabet are not skipped
// but take a place in their group and count as 63, '=' may stand anywhere and
// lowers its group's byte count by one, and a short final group yields three
// bytes. For canonical text the result is that of RFC 4648. `encode` writes
// RFC 4648 text with padding and without line breaks.
//
// Thread-safety: one object serves one thread at a time; distinct objects are
// independent.
#ifndef QUELVOX_PLAYER_BASE64CODEC_H
#define QUELVOX_PLAYER_BASE64CODEC_H

#include <cstdint>

class Base64Codec {
 public:
  Base64Codec();
  ~Base64Codec();
  Base64Codec(const Base64Codec&) = delete;
  Base64Codec& operator=(const Base64Codec&) = delete;

  /// Decodes the NUL-terminated Base64 `text` (null counts as empty).
  ///
  /// Returns the codec's array: `length` decoded bytes followed by one NUL.
  /// It stays valid until the next `decode` or `encode` on this object or its
  /// destruction. `text` may point into the previous result, which is released
  /// once the new one is complete; when the new array cannot be obtained,
  /// std::bad_alloc passes out and the previous result stays as it was.
  char* decode(const char* text);

  /// Encodes `count` bytes from `data`; a count of -1 encodes the
  /// NUL-terminated text at `data` up to its NUL.
  ///
  /// Returns the codec's array: 4 * ceil(n / 3) characters followed by NUL
  /// bytes; `length` becomes the number of input bytes. Validity and
  /// allocation failure as for `decode`. Throws std::invalid_argument, leaving
  /// the previous result in place, for a count below -1 or for null `data`
  /// with a count other than 0.
  char* encode(const char* data, std::int32_t count);

  /// Position of `c` in the alphabet "A..Za..z0..9+/=": 0 to 63 for a Base64
  /// character, 64 for '=', -1 for any other byte (NUL included). A linear
  /// scan; uses no object state.
  static std::int32_t indexOf(char c);

  /// After `decode` the number of decoded bytes, after `encode` the number of
  /// input bytes; 0 while the codec is empty.
  std::uint32_t length;

 private:
  // Releases the previous result and takes `result` in its place.
  void replaceBuffer(char* result, std::size_t resultLength);

  char* buffer;
};

#endif
