#include "shell/ipc_script.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "shell/ipc_core.hpp"
#include "shell/shell.hpp"

namespace mv::shell {
namespace {

std::size_t count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

TEST(IpcScript, FillsTheFourPlaceholders) {
    const std::string key = "rE7(x]-+0vZ?q/AzbC.%";  // 20 Z85 characters
    auto script = fill_ipc_script("macos", key);
    ASSERT_TRUE(script.has_value());
    for (auto placeholder : {kProcessIpcMessagePlaceholder, kOsNamePlaceholder,
                             kFetchChannelDataPlaceholder, kInvokeKeyPlaceholder})
        EXPECT_EQ(count(*script, placeholder), 0u) << placeholder;
    EXPECT_EQ(count(*script, "const invokeKey = \"" + key + "\";"), 1u);
    EXPECT_EQ(count(*script, "const osName = \"macos\";"), 1u);
    EXPECT_EQ(count(*script, std::string("const fetchChannelDataCommand = \"") + kFetchChannelDataCommand + "\";"), 1u);
    EXPECT_EQ(count(*script, "const processIpcMessage = " + process_ipc_message_function() + ";"), 1u);
    // The key appears nowhere else: it is not put on the global object.
    EXPECT_EQ(count(*script, key), 1u);
    EXPECT_EQ(count(*script, "'MV-Invoke-Key': invokeKey"), 1u);
}

TEST(IpcScript, NothingWhenAPlaceholderIsMissing) {
    const std::string all = "F=__MV_PROCESS_IPC_MESSAGE_FN__;O=__MV_OS_NAME__;"
                            "C=__MV_FETCH_CHANNEL_DATA_COMMAND__;K=__MV_INVOKE_KEY__;";
    ASSERT_TRUE(fill_ipc_template(all, "f", "o", "c", "k").has_value());
    for (auto placeholder : {kProcessIpcMessagePlaceholder, kOsNamePlaceholder,
                             kFetchChannelDataPlaceholder, kInvokeKeyPlaceholder}) {
        std::string broken = all;
        broken.erase(broken.find(placeholder), placeholder.size());
        EXPECT_FALSE(fill_ipc_template(broken, "f", "o", "c", "k").has_value()) << placeholder;
    }
    EXPECT_FALSE(fill_ipc_template("", "f", "o", "c", "k").has_value());
}

TEST(IpcScript, ValuesAreLiteralsAndNeverFilledAgain) {
    const std::string tpl = "F=__MV_PROCESS_IPC_MESSAGE_FN__;O=__MV_OS_NAME__;"
                            "C=__MV_FETCH_CHANNEL_DATA_COMMAND__;K=__MV_INVOKE_KEY__;O2=__MV_OS_NAME__;";
    // A value that looks like a placeholder, a quote, a backslash and the
    // end of a script element.
    auto filled = fill_ipc_template(tpl, "function(){return '__MV_INVOKE_KEY__'}", "mac\"os",
                                    "a|b", "__MV_OS_NAME__\\</script>");
    ASSERT_TRUE(filled.has_value());
    EXPECT_EQ(*filled,
              "F=function(){return '__MV_INVOKE_KEY__'};O=\"mac\\\"os\";C=\"a|b\";"
              "K=\"__MV_OS_NAME__\\\\\\u003c/script\\u003e\";O2=\"mac\\\"os\";");
}

// The filled script must be valid JavaScript; node checks its syntax.
TEST(IpcScript, FilledScriptParses) {
    if (std::system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
    auto script = fill_ipc_script("macos", "0123456789abcdefghij");
    ASSERT_TRUE(script.has_value());
    char path[] = "/tmp/mv-ipc-script-XXXXXX.js";
    int fd = mkstemps(path, 3);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream out(path);
        out << *script;
    }
    int status = std::system((std::string("node --check ") + path + " 2>&1").c_str());
    std::remove(path);
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace mv::shell
