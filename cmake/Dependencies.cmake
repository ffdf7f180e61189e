# Library dependencies of the product beyond Cairo. One block per library;
# subsystems add theirs here.
