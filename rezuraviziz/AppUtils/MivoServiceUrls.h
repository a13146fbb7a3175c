#pragma once

#include <QString>

// The service's base URL: the "serviceUrl" setting (KELMORA_SERVICE_URL), by default the service's HTTPS web
// root. Never ends with "/".
QString MivoGetServiceBaseUrl();

// The URL of a server call: "<base>/<callId>.json", the call id unchanged ("/" included).
QString MivoGetApiUrl(const QString& callId);
