#pragma once
// The page's IPC initialisation script: a template with four placeholders,
// filled once per launch and injected before the page's first script runs.
#include <optional>
#include <string>
#include <string_view>

namespace mv::shell {

inline constexpr std::string_view kProcessIpcMessagePlaceholder = "__MV_PROCESS_IPC_MESSAGE_FN__";
inline constexpr std::string_view kOsNamePlaceholder = "__MV_OS_NAME__";
inline constexpr std::string_view kFetchChannelDataPlaceholder = "__MV_FETCH_CHANNEL_DATA_COMMAND__";
inline constexpr std::string_view kInvokeKeyPlaceholder = "__MV_INVOKE_KEY__";

// The shell's template and its message-processing function (JavaScript).
const std::string& ipc_script_template();
const std::string& process_ipc_message_function();

// Fills every occurrence of the four placeholders in one pass: the function
// as code, the three others as JavaScript string literals. Text inserted is
// never searched again. Nothing when a placeholder does not occur.
std::optional<std::string> fill_ipc_template(std::string_view script_template,
                                             std::string_view process_fn,
                                             std::string_view os_name,
                                             std::string_view fetch_channel_command,
                                             std::string_view invoke_key);

}  // namespace mv::shell
