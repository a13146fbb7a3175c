#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// A fuzz target is one function of the input bytes, written once with KELMORA_FUZZ_TARGET(name). Built with
// libFuzzer (KELMORA_LIBFUZZER) each target is a program of its own; otherwise every target joins one replay
// program that runs them on their kept corpora.
namespace fuzz {

using TargetFunction = void (*)(const std::uint8_t* data, std::size_t size);

// Called once before the first input: an offscreen GUI application, a private home and the model's archive
// classes, as the app has them when it reads outside data.
void prepare();

bool registerTarget(const char* name, TargetFunction function);
TargetFunction findTarget(const QString& name);

// The input as a byte array that shares the fuzzer's buffer (no copy); valid during the call only.
QByteArray bytes(const std::uint8_t* data, std::size_t size);

// Writes the input to a file of the process's own temporary folder, for readers that take a path. The same
// name is overwritten by the next input.
QString writeInput(const std::uint8_t* data, std::size_t size, const QString& fileName);

}

#ifdef KELMORA_LIBFUZZER
#define KELMORA_FUZZ_TARGET(name)                                                                            \
    static void name##Input(const std::uint8_t* data, std::size_t size);                                     \
    extern "C" int LLVMFuzzerInitialize(int*, char***)                                                       \
    {                                                                                                        \
        fuzz::prepare();                                                                                     \
        return 0;                                                                                            \
    }                                                                                                        \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)                        \
    {                                                                                                        \
        name##Input(data, size);                                                                             \
        return 0;                                                                                            \
    }                                                                                                        \
    static void name##Input(const std::uint8_t* data, std::size_t size)
#else
#define KELMORA_FUZZ_TARGET(name)                                                                            \
    static void name##Input(const std::uint8_t* data, std::size_t size);                                     \
    [[maybe_unused]] static const bool name##Registered = fuzz::registerTarget(#name, &name##Input);         \
    static void name##Input(const std::uint8_t* data, std::size_t size)
#endif
