import matplotlib
matplotlib.use("Agg")  # no window: the picture goes to a file
import matplotlib.pyplot as plt
import networkx as nx
import ringflow

graph = nx.karate_club_graph()
table = ringflow.average(graph, range(5, 45, 5))
table.groupby("K").AVGFLOW.mean().plot(marker="o", xlabel="K", ylabel="AVGFLOW, mean over the agents")
plt.savefig("avgflow-per-k.png")
