#pragma once
// What a command hands back to the dispatcher: either the JSON text of its
// answer or a rejection text. Rejections reach the page as plain strings.
#include <string>
#include <utility>

namespace mv {

struct CommandOutcome {
    bool ok = false;
    // ok: the answer as JSON text; otherwise the rejection text itself.
    std::string payload;

    static CommandOutcome answer(std::string json) { return {true, std::move(json)}; }
    static CommandOutcome reject(std::string text) { return {false, std::move(text)}; }
};

}  // namespace mv
