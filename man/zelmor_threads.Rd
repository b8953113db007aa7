\name{zelmor_threads}
\alias{zelmor_threads}
\title{Number of threads of the neighbour search}
\description{
  Reads or sets the number of threads on which \pkg{zelmor} runs its
  neighbour search (the prediction and every search of a fit). The results
  of a fit or a prediction are the same for every number of threads: only
  the time changes.
}
\usage{
zelmor_threads(n)
}
\arguments{
  \item{n}{the number of threads: one whole number, 1 or more; \code{NULL}
    returns to the default. Omit it to read the setting.}
}
\details{
  \code{zelmor_threads(n)} sets the option \code{zelmor.threads}, and setting
  that option with \code{\link{options}} has the same effect. Without the
  option, the environment variable \env{ZELMOR_NUM_THREADS} gives the number
  when it holds a positive whole number; without either, the default is half
  of the cores the R process may run on (at least 1; on Linux the cores of
  its affinity mask, as \command{taskset} or a container's cpuset leave it). Where \env{OMP_THREAD_LIMIT} is set,
  no setting exceeds it.

  A search too small to gain from several threads runs on fewer; diagnostic
  output that is printed record by record (\code{verbose} 3 and more) is
  produced on one thread.
}
\value{
  Without \code{n}, the number of threads in force. With \code{n}, the number
  that was in force before, invisibly (\code{NA} when the option
  \code{zelmor.threads} held something other than a count, which the call
  replaces).
}
\examples{
old <- zelmor_threads(2)
zelmor_threads()
zelmor_threads(old)
}
\keyword{utilities}
