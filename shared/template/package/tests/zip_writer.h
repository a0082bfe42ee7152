// A small ZIP writer for the package tests: every header field is the test's to set, so that a
// package can lie about its sizes, its CRCs or its encryption.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace template_test {

// Builds ZIP archives in memory. stored_entry and deflated_entry fill an entry with the true CRC
// and size of their data, and a test may change its fields before handing the list to zip_of.
// zip_of writes the entries one after another, then the central directory, then the end record. It
// copies the CRC, declared size, method and flags unchecked, but takes the stored length, name
// length and offsets from the actual bytes.
struct RawEntry {
  std::string name;
  std::string stored;  // the bytes as they stand in the archive
  std::uint32_t crc = 0;
  std::uint32_t size = 0;    // the declared uncompressed size
  std::uint16_t method = 0;  // 0 stored, 8 deflate
  std::uint16_t flags = 0;   // bit 0: encrypted
};

inline std::uint32_t crc_of(std::string_view data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Raw deflate of `data`.
inline std::string deflated(std::string_view data) {
  z_stream z{};
  // Negative window bits make zlib write a bare deflate stream with no header or trailer, the form
  // ZIP method 8 holds.
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound leaves room for the worst case, so the single Z_FINISH call below can complete
  // the stream; the string is then cut to what was written.
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Raw deflate of `count` zero bytes, made in pieces; with their CRC.
inline std::pair<std::string, std::uint32_t> deflated_zeros(std::uint64_t count) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  const std::string zeros(1 << 20, '\0');
  std::string out;
  uLong crc = crc32(0, nullptr, 0);
  char buffer[1 << 16];
  std::uint64_t left = count;
  // The body runs at least once, so a count of 0 still reaches Z_FINISH and gives a complete empty
  // stream. A count of 2.5 MiB goes in as 1 MiB, 1 MiB and 0.5 MiB.
  do {
    const auto n = static_cast<uInt>(std::min<std::uint64_t>(left, zeros.size()));
    left -= n;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), n);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = n;
    // A completely filled buffer may mean output is still pending, so deflate runs again until it
    // leaves room.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      // `left` is already reduced by this piece, so 0 marks the last one.
      deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  } while (left > 0);
  deflateEnd(&z);
  return {out, static_cast<std::uint32_t>(crc)};
}

inline RawEntry stored_entry(std::string name, std::string data) {
  // `data` is copied, not moved, because the CRC and size after it still read it.
  RawEntry e{std::move(name), data, crc_of(data), static_cast<std::uint32_t>(data.size()), 0, 0};
  return e;
}

inline RawEntry deflated_entry(std::string name, std::string_view data) {
  return RawEntry{
      std::move(name), deflated(data), crc_of(data), static_cast<std::uint32_t>(data.size()), 8, 0};
}

// Low byte first, as ZIP wants: put32 of 0x04034b50 writes 50 4B 03 04. Bits above the sixteenth
// are dropped.
inline void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

inline std::string zip_of(const std::vector<RawEntry>& entries) {
  std::string out;
  std::string directory;
  for (const RawEntry& e : entries) {
    // Taken before the local header is appended, so it is where that header starts.
    const auto offset = static_cast<std::uint32_t>(out.size());
    // Writes both header kinds, which share their middle fields; the central one adds a version in
    // front and more fields, ending in the local header's offset, before the name.
    auto header = [&e](std::string& to, bool central, std::uint32_t at) {
      put32(to, central ? 0x02014b50 : 0x04034b50);
      if (central) put16(to, 20);
      put16(to, 20);
      put16(to, e.flags);
      put16(to, e.method);
      put16(to, 0);
      put16(to, 0x21);
      put32(to, e.crc);
      put32(to, static_cast<std::uint32_t>(e.stored.size()));
      put32(to, e.size);
      put16(to, static_cast<std::uint32_t>(e.name.size()));
      put16(to, 0);
      if (central) {
        put16(to, 0);
        put16(to, 0);
        put16(to, 0);
        put32(to, 0);
        put32(to, at);
      }
      to += e.name;
    };
    header(out, false, 0);
    out += e.stored;
    header(directory, true, offset);
  }
  // The directory's start, so it must be read before the directory is appended.
  const auto at = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, at);
  put16(out, 0);
  return out;
}

}  // namespace template_test
