9
standard.dat
gendata.dat
deflect.dat
detail.out
summary.out
korvadin.log
