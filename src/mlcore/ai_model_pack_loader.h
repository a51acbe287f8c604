#pragma once
// Loads a model pack (a shared library "lib<name>.so") at run time and asks it for its provider.
//
// A pack exports one C function, `TavrexMLMakeAIModelProvider`, returning a new provider that
// the caller owns. The library stays loaded for the life of the process.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "mlcore/ai_model_provider.h"

extern "C" {
// What a pack exports.
using TavrexMLMakeAIModelProviderFunction = tvx::AIModelProvider* (*)();
}

namespace tvx {

class AIModelPackError : public tvx::Error {
public:
    using tvx::Error::Error;
};

class AIModelPackLoader {
public:
    static AIModelPackLoader& shared();

    // A new provider of the pack `packName` (for example "TavrexMLVietnam"). The pack is looked
    // for beside this library first, then on the dynamic loader's search path. Throws
    // AIModelPackError when it cannot be loaded or exports no provider.
    std::shared_ptr<AIModelProvider> makeProvider(const std::string& packName);

    // True when the pack can be loaded.
    bool isAvailable(const std::string& packName);

private:
    AIModelPackLoader() = default;
    TavrexMLMakeAIModelProviderFunction factory(const std::string& packName);

    std::mutex mutex_;
    std::map<std::string, TavrexMLMakeAIModelProviderFunction> factories_;
};

}  // namespace tvx
