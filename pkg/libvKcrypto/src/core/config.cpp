#include "vkcrypto/core.h"

#include <cstring>

namespace {

// Configuration strings: first byte 'Y' while the layer is open.
constexpr size_t config_size = 32;
constexpr size_t config_compare = config_size - 1;
char core_config[config_size] = "N";
char crypto_config[config_size] = "N";

// True when the caller's configuration is the library's. The layer is marked
// open only then, so a refused open leaves it closed.
bool matches(const char *library, const char *config)
{
    return config != nullptr && std::strncmp(library, config, config_compare) == 0;
}

void mark_open(char *state, const char *library)
{
    std::strncpy(state, library, config_compare);
}

}  // namespace

int psCoreInit(const char *config)
{
    if (core_config[0] == 'Y')
        return 1;
    if (!matches(PSCORE_CONFIG, config)) {
        psErrorStr("Core config mismatch.\nLibrary: YNNN\nCurrent: %s\n", config ? config : "");
        return -1;
    }
    mark_open(core_config, PSCORE_CONFIG);
    return 0;
}

void psCoreShutdown(void)
{
    if (core_config[0] == 'Y')
        core_config[0] = 'N';
}

int psCryptoOpen(const char *config)
{
    if (crypto_config[0] == 'Y')
        return 0;
    if (!matches(PSCRYPTO_CONFIG, config)) {
        psErrorStr("Crypto config mismatch.\nLibrary: YYNNNNN\nCurrent: %s\n", config ? config : "");
        return -1;
    }
    mark_open(crypto_config, PSCRYPTO_CONFIG);
    psGlobalRngInit();
    if (psCoreInit(PSCORE_CONFIG) < 0) {
        psError("pscore open failure\n");
        return -1;
    }
    return 0;
}

void psCryptoClose(void)
{
    psCoreShutdown();
}
