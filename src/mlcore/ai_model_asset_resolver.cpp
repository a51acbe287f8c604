/*
 * Finds a model file by name in two passes: first a direct lookup in each candidate bundle's
 * resource folder, then a recursive walk of each candidate root. Bundles and roots are
 * deduplicated by normalised path and keep first-seen order, so the main bundle is tried first.
 * currentEnvironment builds the Environment from /proc/self/exe and the shared objects listed by
 * dl_iterate_phdr. Filesystem errors are reported through error codes, and any exception is
 * caught, so a failure ends in an empty result.
 */
#include "mlcore/ai_model_asset_resolver.h"

#include <link.h>
#include <unistd.h>

#include <array>
#include <set>
#include <system_error>

namespace tvx {

namespace fs = std::filesystem;

namespace {

// Normalising makes "a/./b" and "a/b" one key, so one folder written two ways is searched once.
std::string standardKey(const fs::path& p) { return p.lexically_normal().generic_string(); }

std::vector<AIModelAssetResolver::Bundle> candidateBundles(const AIModelAssetResolver::Environment& env) {
    std::vector<AIModelAssetResolver::Bundle> all{env.mainBundle};
    all.insert(all.end(), env.allBundles.begin(), env.allBundles.end());
    all.insert(all.end(), env.allFrameworks.begin(), env.allFrameworks.end());
    std::set<std::string> seen;
    std::vector<AIModelAssetResolver::Bundle> unique;
    for (auto& b : all)
        if (seen.insert(standardKey(b.bundleURL)).second) unique.push_back(b);
    return unique;
}

std::vector<fs::path> candidateRoots(const AIModelAssetResolver::Environment& env,
                                     const std::vector<AIModelAssetResolver::Bundle>& bundles) {
    // Every bundle folder comes before any resource folder, so the walk searches bundle folders
    // first.
    std::vector<fs::path> roots;
    for (auto& b : bundles) roots.push_back(b.bundleURL);
    for (auto& b : bundles)
        if (b.resourceURL) roots.push_back(*b.resourceURL);
    roots.push_back(env.mainBundle.bundleURL);
    for (auto& extra : {env.mainBundle.resourceURL, env.privateFrameworksURL, env.sharedFrameworksURL,
                        env.builtInPlugInsURL})
        if (extra) roots.push_back(*extra);
    std::set<std::string> seen;
    std::vector<fs::path> unique;
    for (auto& r : roots)
        if (seen.insert(standardKey(r)).second) unique.push_back(r);
    return unique;
}

// The bundle's own lookup: a resource directly in its resource folder (or the bundle folder).
std::optional<fs::path> bundleResource(const AIModelAssetResolver::Bundle& b, const std::string& file) {
    std::error_code ec;
    const fs::path p = b.resourceURL.value_or(b.bundleURL) / file;
    // A name starting with '.' is refused, matching the walk that skips hidden entries; the
    // error_code overload reports false instead of throwing.
    if (!file.empty() && file.front() != '.' && fs::exists(p, ec)) return p;
    return std::nullopt;
}

bool isHidden(const fs::path& p) {
    const auto name = p.filename().string();
    return !name.empty() && name.front() == '.';
}

std::optional<fs::path> walk(const fs::path& root, const std::array<std::string, 2>& names) {
    std::error_code ec;
    // skip_permission_denied and the error_code overloads stop an unreadable folder from throwing;
    // a failure to open or advance ends this root's walk empty.
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    if (ec) return std::nullopt;
    for (fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        const fs::path& p = it->path();
        if (isHidden(p)) {
            // Hidden folders are not entered, and hidden files are not matched.
            it.disable_recursion_pending();
            continue;
        }
        const auto name = p.filename().string();
        // The first entry named either file wins, in the file system's iteration order.
        if (name == names[0] || name == names[1]) return p;
    }
    return std::nullopt;
}

bool isSystemLibraryFolder(const fs::path& dir) {
    const std::string s = dir.generic_string();
    for (const char* prefix : {"/lib", "/usr/lib", "/lib64", "/usr/lib64", "/usr/local/lib"})
        if (s == prefix || s.rfind(std::string(prefix) + "/", 0) == 0) return true;
    return false;
}

int collectLoaded(struct dl_phdr_info* info, size_t, void* data) {
    auto* folders = static_cast<std::vector<fs::path>*>(data);
    // Entries without an absolute path, such as an empty name, are skipped; returning 0 keeps the
    // iteration going.
    if (info->dlpi_name && info->dlpi_name[0] == '/') folders->push_back(fs::path(info->dlpi_name).parent_path());
    return 0;
}

std::optional<fs::path> existingDir(const fs::path& p) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) return p;
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> AIModelAssetResolver::resolveModelAssetURL(const std::string& modelName,
                                                                   const Environment& environment) {
    try {
        const std::array<std::string, 2> names{modelName + ".mlmodelc", modelName + ".mlmodel"};
        const auto bundles = candidateBundles(environment);
        for (const auto& b : bundles) {
            if (auto p = bundleResource(b, names[0])) return p;
            if (auto p = bundleResource(b, names[1])) return p;
        }
        // The walk starts only when no bundle holds either name directly.
        for (const auto& root : candidateRoots(environment, bundles))
            if (auto p = walk(root, names)) return p;
    } catch (...) {
    }
    return std::nullopt;
}

std::optional<fs::path> AIModelAssetResolver::resolveModelAssetURL(const std::string& modelName) {
    return resolveModelAssetURL(modelName, currentEnvironment());
}

AIModelAssetResolver::Environment AIModelAssetResolver::currentEnvironment() {
    Environment env;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // When /proc/self/exe cannot be read, the current working directory is used as the main
    // folder.
    const fs::path mainDir = ec ? fs::current_path(ec) : exe.parent_path();
    env.mainBundle = {mainDir, mainDir};
    env.allBundles = {env.mainBundle};
    std::vector<fs::path> loaded;
    dl_iterate_phdr(collectLoaded, &loaded);
    for (const auto& dir : loaded)
        if (!dir.empty() && !isSystemLibraryFolder(dir)) env.allFrameworks.push_back({dir, std::nullopt});
    env.privateFrameworksURL = existingDir(mainDir / "Frameworks");
    env.sharedFrameworksURL = existingDir(mainDir / "SharedFrameworks");
    env.builtInPlugInsURL = existingDir(mainDir / "PlugIns");
    return env;
}

}  // namespace tvx
