#include "PassThrough.vsh"
