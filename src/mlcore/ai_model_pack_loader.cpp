/*
 * Loads model packs by name and caches each pack's exported provider function. factory checks the
 * name, then under the mutex either returns a cached function or dlopens the library and looks up
 * the exported symbol. It tries the file beside this library first, then the bare name.
 * makeProvider and isAvailable both go through factory.
 */
#include "mlcore/ai_model_pack_loader.h"

#include <dlfcn.h>

#include <cctype>
#include <filesystem>

namespace tvx {

namespace {

// Folder holding this library.
std::filesystem::path ownFolder() {
    Dl_info info{};
    // dladdr on a function of this file names the shared object that holds it; the path is empty
    // when that fails.
    if (dladdr(reinterpret_cast<void*>(&ownFolder), &info) && info.dli_fname)
        return std::filesystem::path(info.dli_fname).parent_path();
    return {};
}

bool isPlainName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
    return true;
}

}  // namespace

AIModelPackLoader& AIModelPackLoader::shared() {
    static AIModelPackLoader loader;
    return loader;
}

TavrexMLMakeAIModelProviderFunction AIModelPackLoader::factory(const std::string& packName) {
    if (!isPlainName(packName)) throw AIModelPackError("Model pack name is not a plain name: " + packName);
    std::lock_guard lock(mutex_);
    if (auto it = factories_.find(packName); it != factories_.end()) return it->second;
    const std::string file = "lib" + packName + ".so";
    void* handle = nullptr;
    const auto folder = ownFolder();
    if (!folder.empty()) handle = dlopen((folder / file).c_str(), RTLD_NOW | RTLD_LOCAL);
    // A bare file name makes dlopen use the dynamic loader's search path.
    if (!handle) handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        throw AIModelPackError("Model pack " + packName + " cannot be loaded: " + (why ? why : "unknown error"));
    }
    void* symbol = dlsym(handle, "TavrexMLMakeAIModelProvider");
    if (!symbol) throw AIModelPackError("Model pack " + packName + " exports no provider");
    auto function = reinterpret_cast<TavrexMLMakeAIModelProviderFunction>(symbol);
    // Only successes are cached, so after a failure a later call tries the load again.
    factories_.emplace(packName, function);
    return function;
}

std::shared_ptr<AIModelProvider> AIModelPackLoader::makeProvider(const std::string& packName) {
    auto make = factory(packName);
    // The pack returns a raw pointer that the caller owns; the shared_ptr takes it over and
    // deletes it with delete.
    std::shared_ptr<AIModelProvider> provider(make());
    if (!provider) throw AIModelPackError("Model pack " + packName + " returned no provider");
    return provider;
}

bool AIModelPackLoader::isAvailable(const std::string& packName) {
    try {
        factory(packName);
        return true;
    } catch (const AIModelPackError&) {
        return false;
    }
}

}  // namespace tvx
