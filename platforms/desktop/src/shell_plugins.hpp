#pragma once
#include <functional>
#include <string>

#include "native_dialogs.hpp"
#include "page_bridge.hpp"

namespace sablo::desktop {

// The window controls, the native dialogs, the version and the file-system plugin's refusals,
// acting on the window "main".
class ShellPlugins final : public PluginHost {
public:
    explicit ShellPlugins(std::function<void(int code)> exit);
    void call(PluginCommand command, std::string const& args_json, Answer answer) override;

private:
    std::function<void(int)> exit_;
};

}   // namespace sablo::desktop
