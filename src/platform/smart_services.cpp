#include "platform/smart_services.hpp"

namespace mv::platform {

namespace {

class EmptyIterator final : public BlockStorageIterator {
public:
    std::unique_ptr<BlockStorageService> next() override { return nullptr; }
};

class SystemSmartServices final : public SmartServices {
public:
    // No IOKit here: the matching succeeds and finds no block-storage device
    // with a SMART plug-in.
    std::unique_ptr<BlockStorageIterator> match_block_storage() const override {
        return std::make_unique<EmptyIterator>();
    }
};

}  // namespace

const SmartServices& system_smart_services() {
    static const SystemSmartServices services;
    return services;
}

}  // namespace mv::platform
