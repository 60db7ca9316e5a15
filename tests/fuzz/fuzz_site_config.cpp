// Fuzzes the site configuration loader. The input splits at 0x1F into the
// configuration text and the content of "module.txt"; both are written to a
// temporary configuration folder made once per run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "assist_records.h"
#include "fuzz_fields.h"
#include "site_config.h"

namespace {

std::string conf_dir;

void write_file(const std::string &path, const std::string &content)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        abort();
    fwrite(content.data(), 1, content.size(), file);
    fclose(file);
}

void remove_conf_dir()
{
    unlink((conf_dir + "/" + kSiteConfigFileName).c_str());
    unlink((conf_dir + "/module.txt").c_str());
    rmdir(conf_dir.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char pattern[] = "/tmp/corvana-fuzz-conf-XXXXXX";
    if (!mkdtemp(pattern))
        abort();
    conf_dir = pattern;
    atexit(remove_conf_dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 16))
        return 0;
    std::vector<std::string> fields = split_fields(data, size, 2);
    write_file(conf_dir + "/" + kSiteConfigFileName, fields[0]);
    write_file(conf_dir + "/module.txt", fields[1]);

    PostConfig config;
    post_config_init(&config);
    load_site_config(&config, conf_dir.c_str());
    post_config_term(&config);
    return 0;
}
