#pragma once

// Makes every archived model class known to the archive reader. Safe to call more than once; called before
// the first archive of the model is read.
void MivoRegisterModelClasses();
