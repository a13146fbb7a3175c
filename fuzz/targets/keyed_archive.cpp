#include "fuzz/FuzzTarget.h"

#include "platform/base/KeyedArchive.h"

// A keyed archive file of the model (every model class registered), read and written back.
KELMORA_FUZZ_TARGET(keyed_archive)
{
    const QByteArray archive = fuzz::bytes(data, size);
    for (const QString& key : {QStringLiteral("RootObject"), QStringLiteral("AppData")}) {
        if (const auto root = base::unarchiveData(archive, key))
            base::archivedData(key, *root);
    }
}
