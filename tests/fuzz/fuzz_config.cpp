// Configuration files: any text is read or refused cleanly, and the reading always ends.
#include "app/config_reader.h"
#include "app/marbo_app.h"
#include "fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_files::write("marbo.cfg", data, size);
  const std::string path = fuzz_files::path("marbo.cfg");
  static CMarboApp app;
  read_config_file(path.c_str(), app);
  return 0;
}
