#pragma once
// The web-view application shell: one GTK window with a WebKitGTK view that
// serves the embedded page on the app's own URL scheme, carries command
// calls from the page (POST on the IPC scheme with the invoke key; a script
// message handler as fallback), sends events to the page and runs the
// shell's own commands behind the permission table.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "lib/dispatcher.hpp"
#include "lib/window_host.hpp"

namespace mv::shell {

// Window events as the shell reports them to its listeners.
enum class WindowEventKind { Moved, Resized, Focused, Unfocused, CloseRequested, Destroyed, ScaleChanged };
struct WindowEvent {
    WindowEventKind kind;
};

using SetupHook = std::function<void(WindowHost& main_window)>;
using WindowEventListener = std::function<void(WindowHost& window, const WindowEvent& event)>;
using InvokeHandler = std::function<bool(CommandRequest& request)>;

// The shell's IPC initialisation script with its four placeholders filled:
// the message-processing function, the operating-system name, the
// channel-data fetch command and the invoke key. Nothing when the template
// lacks a placeholder.
std::optional<std::string> fill_ipc_script(const std::string& os_name, const std::string& invoke_key);

struct RunOptions {
    // Lets WebKitWebDriver drive the window (tests only). With it, the
    // environment variable MV_TEST_IPC_TRANSPORT=message switches the IPC
    // scheme off so that the page's bridge must use the message handler.
    bool automation = false;
};

class Application {
public:
    virtual ~Application() = default;
    // Enters the windowing event loop; the main window is created when the
    // loop is ready. Ends the process when the loop ends.
    [[noreturn]] virtual void run() = 0;
    // Brings the main window to the front and gives it the keyboard focus
    // (as far as the window manager lets it); nothing before the window
    // exists. Main thread only.
    virtual void present() = 0;
};

// The per-user folder where the application `identifier` keeps its page's
// local storage ($XDG_DATA_HOME/<identifier>, else
// ~/.local/share/<identifier>); nothing when neither is an absolute path.
std::optional<std::string> user_data_folder(const std::string& identifier);

class Builder {
public:
    Builder(std::string invoke_key, std::string ipc_script);
    Builder& setup(SetupHook hook);
    Builder& on_window_event(WindowEventListener listener);
    Builder& invoke_handler(InvokeHandler handler);
    Builder& options(RunOptions options);

    // Builds the application (display connection, web context, schemes);
    // nothing is shown yet. On failure returns null and sets `error`.
    std::unique_ptr<Application> build(config::AppContext context, std::string& error);

private:
    std::string invoke_key_;
    std::string ipc_script_;
    SetupHook setup_;
    std::vector<WindowEventListener> window_listeners_;
    InvokeHandler invoke_handler_;
    RunOptions options_;
};

}  // namespace mv::shell
