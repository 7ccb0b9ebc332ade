// The utility library's sources live beside this file, one file per concern.
namespace vosk::kvtmisc {}
