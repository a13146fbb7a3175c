#pragma once

// Whether a signed-in account still has its onboarding step ahead: marked when the account is ready, cleared once
// the step is over (its screens finished or skipped) and the first-run state is recorded. A start that finds it
// marked, for example after the window closed during the step, runs the step again. Kept in the user defaults,
// written at once.
bool MivoIsOnboardingPending();
void MivoSetOnboardingPending(bool pending);
