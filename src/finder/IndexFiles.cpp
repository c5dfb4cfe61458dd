#include "finder/IndexFiles.h"

#include "platform/SystemPaths.h"

namespace kestrova {

IndexFiles IndexFiles::ofUser() {
    return IndexFiles(SystemPaths::searchIndexFolder());
}

}  // namespace kestrova
