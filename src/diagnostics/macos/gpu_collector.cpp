/*
 * Runs the SPDisplaysDataType listing, parses it with the display parser and keeps only its
 * adapters; a run or parse error is passed on unchanged.
 */
#include "diagnostics/macos/gpu_collector.hpp"

#include "diagnostics/macos/display_collector.hpp"
#include "diagnostics/macos/tool_invocations.hpp"

namespace mv::diagnostics::macos {

Result<std::vector<GpuAdapter>> collect_gpu(ToolRunner& runner) {
    auto output = runner.run_tool(invocations::system_profiler("SPDisplaysDataType"));
    if (!output) return output.error();
    auto listing = parse_displays(*output);
    if (!listing) return listing.error();
    return std::move(listing->adapters);
}

}  // namespace mv::diagnostics::macos
