#pragma once

#include <QString>

// The service's base URL: the "serviceUrl" setting (KELMORA_SERVICE_URL), by default the service's HTTPS web
// root. Never ends with "/".
QString MivoGetServiceBaseUrl();

// The URL of a server call: "<base>/<callId>.json", the call id unchanged ("/" included).
QString MivoGetApiUrl(const QString& callId);

// The server of the developer test-login mode: at first the "testServerUrl" setting (KELMORA_TEST_SERVER_URL,
// by default the service's test host), then whatever MivoSetTestServerUrl stored. Main thread only.
QString MivoGetTestServerUrl();
void MivoSetTestServerUrl(const QString& url);

// The test-login dialog is never offered.
bool MivoShouldShowTestLogin();
