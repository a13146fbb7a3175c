#pragma once

#include <QString>

// Tells the user in an alert (and the log) that a person did not take their follow: that person blocked them, so
// trying again cannot help. `name` is the person's name (empty: "This person").
void MivoShowFollowRefused(const QString& name);
