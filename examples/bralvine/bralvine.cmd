standard.dat
general.dat
traffic.dat
stations.dat
report.txt
