/*
 * Finds embedded files by exact path and inflates their Brotli-compressed data into a string, one
 * 64 KiB stack buffer at a time.
 */
#include "config/asset_source.hpp"

#include <brotli/decode.h>

namespace mv::config {

const EmbeddedFile* AssetSource::find(std::string_view path) const {
    // A linear scan: the first file whose path equals the argument wins, and nullptr means no
    // match.
    for (const auto& f : files)
        if (f.path == path) return &f;
    return nullptr;
}

std::optional<std::string> decompress(const EmbeddedFile& file) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    std::string out;
    const uint8_t* next_in = file.data;
    size_t available_in = file.size;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // The decoder returns NEEDS_MORE_OUTPUT when it fills the buffer; each pass appends only the
    // bytes it wrote, next_out - buffer.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        uint8_t buffer[1 << 16];
        uint8_t* next_out = buffer;
        size_t available_out = sizeof buffer;
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                               &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer), next_out - buffer);
    }
    BrotliDecoderDestroyInstance(state);
    // Damaged or truncated input ends with an error or NEEDS_MORE_INPUT. Both give nullopt, after
    // the decoder state has been freed.
    if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return out;
}

}  // namespace mv::config
