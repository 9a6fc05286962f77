// Build step: turns the front-end folder into the embedded asset table.
//
//   tolvex_embed_assets <frontend-folder> <output.cpp> [<brotli quality 0-11>]
//
// Every regular file becomes one brotli stream keyed by "/" + its path below
// the folder; identical contents are stored once; every script (".js", ".mjs")
// gets a "'sha256-…'" hash source, and every HTML document a list for the
// scripts written inline in it. Each stream is decompressed again here and
// compared with its file, so a program never ships a stream it cannot read.
// The quality defaults to brotli's best, what a release ships; the sanitizer
// build asks for a quick one (the best takes about 20 s of a core for 10 MB).
#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto.h"

namespace fs = std::filesystem;

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "embed_assets: %s\n", message.c_str());
  return 1;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string compress(const std::string& data, int quality) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    return {};
  out.resize(size);
  return out;
}

bool decompresses_to(const std::string& stream, const std::string& original) {
  std::string out(original.size() + 1, '\0');
  size_t size = out.size();
  auto rc = BrotliDecoderDecompress(stream.size(), reinterpret_cast<const uint8_t*>(stream.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data()));
  return rc == BROTLI_DECODER_RESULT_SUCCESS && size == original.size() &&
         out.compare(0, size, original) == 0;
}

std::string hash_source(const std::string& content) {
  return "'sha256-" + tolvex::crypto::base64_encode(tolvex::crypto::sha256(content)) + "'";
}

// Bodies of <script> elements without a src attribute.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  std::string lower = html;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  size_t pos = 0;
  while ((pos = lower.find("<script", pos)) != std::string::npos) {
    size_t tag_end = lower.find('>', pos);
    if (tag_end == std::string::npos) break;
    size_t close = lower.find("</script", tag_end);
    if (close == std::string::npos) break;
    std::string tag = lower.substr(pos, tag_end - pos);
    bool has_src = tag.find(" src=") != std::string::npos || tag.find("\tsrc=") != std::string::npos ||
                   tag.find("\nsrc=") != std::string::npos;
    std::string body = html.substr(tag_end + 1, close - tag_end - 1);
    if (!has_src && !body.empty()) out.push_back(body);
    pos = close;
  }
  return out;
}

// A C++ string literal of any bytes. A question mark is escaped too: two of
// them before certain characters read as a trigraph, which the compiler warns
// about even where it does not replace it.
std::string cpp_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f || c == '?') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The bytes as adjacent string literals, one a line: a compiler reads that
// several times faster than a list of numbers. cpp_string's octal escapes
// always have three digits, so a digit after one is never taken into it;
// the literal's closing NUL is not part of the stream.
void write_bytes_literal(std::ostringstream& out, const std::string& bytes) {
  constexpr size_t kBytesPerLine = 64;
  if (bytes.empty()) out << "\n    \"\"";
  for (size_t at = 0; at < bytes.size(); at += kBytesPerLine)
    out << "\n    " << cpp_string(bytes.substr(at, kBytesPerLine));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4)
    return fail("usage: tolvex_embed_assets <frontend-folder> <output.cpp> [<brotli quality 0-11>]");
  int quality = BROTLI_MAX_QUALITY;
  if (argc == 4) {
    std::string_view text = argv[3];
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), quality);
    if (error != std::errc() || end != text.data() + text.size() || quality < BROTLI_MIN_QUALITY ||
        quality > BROTLI_MAX_QUALITY)
      return fail("the brotli quality is a whole number from 0 to 11, not \"" + std::string(text) + "\"");
  }
  fs::path root = argv[1];
  fs::path output = argv[2];
  if (!fs::is_directory(root)) return fail("no front-end folder at " + root.string());

  std::map<std::string, fs::path> files;  // key -> path, sorted by key
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string key = "/" + fs::relative(entry.path(), root).generic_string();
    files.emplace(key, entry.path());
  }
  if (!files.contains("/index.html")) return fail("the front end has no index.html");

  std::map<std::string, size_t> stream_by_digest;  // identical contents share a stream
  std::vector<std::string> streams;
  std::vector<std::pair<std::string, size_t>> table;
  std::vector<std::string> script_hashes;
  std::vector<std::pair<std::string, std::vector<std::string>>> documents;

  for (const auto& [key, path] : files) {
    std::string content = read_file(path);
    std::string digest = tolvex::crypto::sha256(content);
    auto found = stream_by_digest.find(digest);
    size_t index;
    if (found != stream_by_digest.end()) {
      index = found->second;
    } else {
      std::string stream = compress(content, quality);
      if (stream.empty()) return fail("cannot compress " + key);
      if (!decompresses_to(stream, content)) return fail("the stream of " + key + " does not decompress to the file");
      index = streams.size();
      streams.push_back(std::move(stream));
      stream_by_digest.emplace(digest, index);
    }
    table.emplace_back(key, index);
    if (key.ends_with(".js") || key.ends_with(".mjs")) script_hashes.push_back(hash_source(content));
    if (key.ends_with(".html")) {
      std::vector<std::string> hashes;
      for (const auto& body : inline_scripts(content)) hashes.push_back(hash_source(body));
      documents.emplace_back(key, std::move(hashes));
    }
  }

  std::ostringstream out;
  out << "// Generated by tolvex_embed_assets from the front-end folder. Do not edit.\n"
      << "#include <cstdint>\n\n#include \"app_context/asset_table.h\"\n\n"
      << "namespace tolvex::app_context {\nnamespace {\n\n";
  for (size_t i = 0; i < streams.size(); ++i) {
    out << "const std::uint8_t kStream" << i << "[] =";
    write_bytes_literal(out, streams[i]);
    out << ";\n";
  }
  out << "\nconst EmbeddedAsset kFiles[] = {\n";
  for (const auto& [key, index] : table)
    out << "    {" << cpp_string(key) << ", {kStream" << index << ", sizeof kStream" << index << " - 1}},\n";
  out << "};\n\n";
  if (!script_hashes.empty()) {
    out << "const CspHash kScriptHashes[] = {\n";
    for (const auto& h : script_hashes) out << "    {CspHash::Kind::Script, " << cpp_string(h) << "},\n";
    out << "};\n\n";
  }
  for (size_t d = 0; d < documents.size(); ++d) {
    if (documents[d].second.empty()) continue;
    out << "const CspHash kDocument" << d << "Hashes[] = {\n";
    for (const auto& h : documents[d].second) out << "    {CspHash::Kind::Script, " << cpp_string(h) << "},\n";
    out << "};\n";
  }
  out << "\nconst DocumentHashes kDocuments[] = {\n";
  for (size_t d = 0; d < documents.size(); ++d) {
    out << "    {" << cpp_string(documents[d].first) << ", ";
    if (documents[d].second.empty())
      out << "{}";
    else
      out << "kDocument" << d << "Hashes";
    out << "},\n";
  }
  out << "};\n\n}  // namespace\n\n"
      << "const EmbeddedAssetTable& EmbeddedAssetTable::embedded() {\n"
      << "  static const EmbeddedAssetTable table(EmbeddedAssetData{kFiles, "
      << (script_hashes.empty() ? "{}" : "kScriptHashes") << ", kDocuments});\n"
      << "  return table;\n}\n\n}  // namespace tolvex::app_context\n";

  // Written only when it changed, so an unchanged front end rebuilds nothing.
  std::string text = out.str();
  if (fs::exists(output) && read_file(output) == text) return 0;
  fs::create_directories(output.parent_path());
  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file) return fail("cannot write " + output.string());
  return 0;
}
