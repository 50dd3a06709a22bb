// writers.cpp -- JPEG through libjpeg, PNG and WAV written by hand.
#include "assets/writers.h"

#include <cstdint>
#include <cstdio>
#include <jpeglib.h>

namespace gen {

namespace {

// Rounds to the nearest step instead of truncating: 0.999 * 255 is 254.745, which becomes 255
// where a plain cast would give 254.
std::uint8_t toByte(double v) {
    return static_cast<std::uint8_t>(std::lround(clamp01(v) * 255.0));
}

// Opens for binary writing and closes on every path out.
struct File {
    std::FILE* f;
    explicit File(const std::string& path) : f(std::fopen(path.c_str(), "wb")) {}
    ~File() {
        if (f)
            std::fclose(f);
    }
    // A copy would hold the same handle, and the second destructor would close it again.
    File(const File&) = delete;
    File& operator=(const File&) = delete;
};

void putBE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Writes only the lowest `bytes` bytes and drops the rest, so 44100 (0xAC44) in two bytes becomes
// 44 AC. writeWav relies on the dropping for negative samples.
void putLE(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The register is inverted on entry and on exit, so passing an earlier result as `crc` carries the
// checksum on over further data.
std::uint32_t crc32(const std::uint8_t* data, size_t n, std::uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void pngChunk(std::vector<std::uint8_t>& out, const char type[4],
              const std::vector<std::uint8_t>& data) {
    putBE32(out, static_cast<std::uint32_t>(data.size()));
    // Marks the spot after the length field: the CRC covers the type and the data but not the
    // length, and the length counts the data alone.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBE32(out, crc32(out.data() + start, out.size() - start));
}

bool writeAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    File file(path);
    if (!file.f)
        return false;
    return std::fwrite(bytes.data(), 1, bytes.size(), file.f) == bytes.size();
}

} // namespace

bool writeJpeg(const std::string& path, const Image& image, int quality) {
    File file(path);
    if (!file.f)
        return false;

    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file.f);
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. They also fill in the quality
    // tables and sampling factors, so the changes below must come after.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    for (int c = 0; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);

    std::vector<JSAMPLE> row(static_cast<size_t>(image.width) * 3);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < image.width; ++x) {
            const Color c = image.get(x, y);
            row[x * 3 + 0] = toByte(c.r);
            row[x * 3 + 1] = toByte(c.g);
            row[x * 3 + 2] = toByte(c.b);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return !std::ferror(file.f);
}

bool writePng(const std::string& path, const Image& image) {
    // Raw scanlines, each led by filter type 0 (none).
    std::vector<std::uint8_t> raw;
    // Four bytes a pixel and one filter byte a row: a 2 x 2 picture takes 2 * (2 * 4 + 1) = 18
    // bytes.
    raw.reserve(static_cast<size_t>(image.height) * (image.width * 4 + 1));
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < 4; ++c)
                raw.push_back(
                    toByte(image.pixels[(static_cast<size_t>(y) * image.width + x) * 4 + c]));
    }

    // zlib stream of stored blocks, then the Adler-32 of the raw data.
    std::vector<std::uint8_t> z = {0x78, 0x01};
    constexpr size_t kMaxStored = 65535; // the largest stored deflate block
    // 70000 raw bytes make blocks of 65535 and 4465. The test for position 0 lets empty data
    // through once, since the stream still needs a final block.
    for (size_t pos = 0; pos < raw.size() || pos == 0;) {
        const size_t len = std::min(kMaxStored, raw.size() - pos);
        const bool last = pos + len == raw.size();
        z.push_back(last ? 1 : 0);
        putLE(z, static_cast<std::uint32_t>(len), 2);
        // Deflate wants the length followed by its one's complement: 4465 is 0x1171, so 0xEE8E
        // follows.
        putLE(z, static_cast<std::uint32_t>(~len & 0xFFFFu), 2);
        z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + len);
        pos += len;
        if (last)
            break;
    }
    // Both sums stay below 65521 and so fit 16 bits each. The bytes 1, 2 give a = 4, b = 6, stored
    // as 0x00060004.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521u;
        b = (b + a) % 65521u;
    }
    putBE32(z, (b << 16) | a);

    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    putBE32(header, static_cast<std::uint32_t>(image.width));
    putBE32(header, static_cast<std::uint32_t>(image.height));
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, no filter, no interlace
    pngChunk(out, "IHDR", header);
    pngChunk(out, "IDAT", z);
    pngChunk(out, "IEND", {});
    return writeAll(path, out);
}

bool writeWav(const std::string& path, const std::vector<double>& samples, int sampleRate) {
    constexpr int kChannels = 1;
    constexpr int kBytesPerSample = 2;
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * kBytesPerSample);

    std::vector<std::uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // Counts all that follows this field: 4 bytes for WAVE, 24 for the format chunk, 8 for the
    // data chunk's header, then the samples.
    putLE(out, 36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLE(out, 16, 4); // size of the format chunk
    putLE(out, 1, 2);  // PCM
    putLE(out, kChannels, 2);
    putLE(out, static_cast<std::uint32_t>(sampleRate), 4);
    putLE(out, static_cast<std::uint32_t>(sampleRate * kChannels * kBytesPerSample), 4);
    putLE(out, kChannels * kBytesPerSample, 2);
    putLE(out, 8 * kBytesPerSample, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    putLE(out, dataBytes, 4);
    for (double s : samples) {
        const double v = std::min(1.0, std::max(-1.0, s));
        // Scaling by 32767 keeps both signs symmetrical. Widening a negative value fills the upper
        // bits with ones, which putLE drops: -1.0 gives -32767, or 0xFFFF8001, written as 01 80.
        putLE(out, static_cast<std::uint32_t>(static_cast<std::int16_t>(std::lround(v * 32767.0))),
              2);
    }
    return writeAll(path, out);
}

} // namespace gen
